// Gathering one slip: the bill's values, the customer's record and the print
// settings made into the text of each box of the form (slip/bloqueto.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/print_settings.h"
#include "platform/database.h"
#include "slip/bloqueto.h"
#include "slip/layout_banco.h"
#include "values/date.h"
#include "values/failure.h"
#include "values/moeda.h"

namespace banslip {

// The values the job hands over for one slip, from the command line or the
// bill's record.
struct DuplicataValues {
  Date vencimento;
  Date dia;  // the document's date
  std::string duplicata;
  Moeda valor;
  bool bancario = true;  // bank collection: the fee may apply
  std::string local_pagamento;
};

struct GatheredBloqueto {
  Bloqueto bloqueto;
  // The address joining could not read the customer's street, number or
  // complement: reported as kRotinaEndereco; the address line then goes on
  // without them.
  std::optional<Failure> address_failure;
  // The failure that stopped the gathering at a box. That box and every one
  // below it are left empty.
  std::optional<Failure> failure;
  // The lines of the form above the box that failed: what still goes out.
  int lines_ready = kLinhasDoBloqueto;
};

// Fills the boxes in the order their lines stand on `layout`'s form, reading
// the customer at the current record of `clientes`. A box that fails stops
// the gathering there, so a slip fails at the same box, and prints the same
// lines above it, whatever went wrong. `clientes` is opened with
// CamposDoCliente (job/host_records.h); its fields are read as the boxes
// that show them are filled. Only a Failure is caught; anything
// else is thrown.
GatheredBloqueto GatherBloqueto(const LayoutBanco& layout, const ConfigImpressao& config,
                                TableCursor& clientes, const DuplicataValues& duplicata);

}  // namespace banslip
