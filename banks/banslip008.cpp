// The program for bank 008: the shared job with this bank's code and form.
#include "banks/run_bank_program.h"

int main(int argc, char** argv) { return banslip::RunBankProgram("008", argc, argv); }
