// banslip_bench --program <banslip347> --floor <banslip_bench_floor>
//               --spawn <banslip_bench_spawn> [options]
//
// Measures whether a list-mode job costs the same per bill on a small and on a
// large host database, and how close it comes to its floor: a program that does
// only the job's database work. For each table size it makes (or takes from its
// cache) a host database; then, in every repetition and for each size in turn,
// it runs the real program on a job of seeded random identifiers spread over
// the table (folder spooler, console boxes) and, alternately before or after
// it, the floor on the same identifiers, and reports medians: seconds,
// bills per second, milliseconds per bill, peak memory (the child's ru_maxrss)
// and the ratio job/floor (the median of each job's time over the floor's
// beside it; the growth with the table likewise compares the runs of one
// repetition). It repeats the job on a database whose identifiers
// are stored in small letters, which the program must find although the
// command line delivers capitals. All this for each way a host may declare its
// key columns and indexes (tools/demo_schema.h: BINARY, NOCASE or RTRIM on the
// index or on the column, descending, unique), each on tables of its own.
//
// Options:
//   --smoke              small tables, a short job, one repetition: a check
//                        that the whole path works, for CI
//   --sizes N,N,...      bills in the table (default 10000,1000000)
//   --customers N        customers in the table (default 100000)
//   --bills N            identifiers in a job (default 10000)
//   --lower-bills N      identifiers in the small-letters job (default: --bills)
//   --reps N             job and floor runs per size (default 5)
//   --lower-reps N       the same for the small-letters job (default 1)
//   --declarations A,B   the hosts' key declarations to measure, by name
//                        (default: every one, binary first)
//   --cache DIR          cached databases (default $BANSLIP_BENCH_CACHE, else
//                        $TMPDIR/banslip-bench-cache)
//   --spool DIR          the spool folder (default: in the work folder, on the
//                        database's file system, as a printer spool would be)
//   --keep-work          leave the work folder (copies, spool, settings)
//
// Exit status: 0 when every run worked and, outside --smoke, every target was
// met; 1 when a target was missed; 2 when a run failed or the options are wrong.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/demo_schema.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Bump when the generated data changes, so that cached files are remade.
constexpr const char* kDataVersion = "bench-data-2";
constexpr const char* kPassword = "senha-da-medida";
constexpr const char* kPrinter = "BENCH";
constexpr uint64_t kSeed = 347;
// The kernel's limit for one argument (MAX_ARG_STRLEN), its closing NUL included.
constexpr size_t kMaxArgument = 128 * 1024;
constexpr double kMaxRatio = 1.2;
constexpr double kMaxGrowth = 1.25;
constexpr long kMaxPeakKb = 16 * 1024;

struct Options {
  std::string program;
  std::string floor;
  std::string spawn;
  std::string cache;
  std::string spool;
  bool smoke = false;
  bool keep_work = false;
  std::vector<long> sizes{10000, 1000000};
  long customers = 100000;
  long bills = 10000;
  long lower_bills = -1;
  int reps = 5;
  int lower_reps = 1;
  std::vector<banslip::demo::NamedHostKeys> declarations = banslip::demo::KeyDeclarations();
};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "banslip_bench: %s\n", message.c_str());
  std::exit(2);
}

long ToLong(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0) Die("not a positive number: " + text);
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool sizes_given = false, customers_given = false, bills_given = false, reps_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--program") {
      options.program = next();
    } else if (arg == "--floor") {
      options.floor = next();
    } else if (arg == "--spawn") {
      options.spawn = next();
    } else if (arg == "--spool") {
      options.spool = next();
    } else if (arg == "--cache") {
      options.cache = next();
    } else if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--keep-work") {
      options.keep_work = true;
    } else if (arg == "--sizes") {
      options.sizes.clear();
      std::stringstream list(next());
      for (std::string size; std::getline(list, size, ',');) options.sizes.push_back(ToLong(size));
      sizes_given = true;
    } else if (arg == "--customers") {
      options.customers = ToLong(next());
      customers_given = true;
    } else if (arg == "--bills") {
      options.bills = ToLong(next());
      bills_given = true;
    } else if (arg == "--lower-bills") {
      options.lower_bills = ToLong(next());
    } else if (arg == "--lower-reps") {
      options.lower_reps = static_cast<int>(ToLong(next()));
    } else if (arg == "--declarations") {
      options.declarations.clear();
      std::stringstream list(next());
      for (std::string name; std::getline(list, name, ',');) {
        bool known = false;
        for (const auto& declaration : banslip::demo::KeyDeclarations()) {
          if (name == declaration.name) {
            options.declarations.push_back(declaration);
            known = true;
          }
        }
        if (!known) Die("unknown declaration " + name);
      }
    } else if (arg == "--reps") {
      options.reps = static_cast<int>(ToLong(next()));
      reps_given = true;
    } else {
      Die("unknown option " + arg);
    }
  }
  if (options.program.empty() || options.floor.empty() || options.spawn.empty()) {
    Die("--program, --floor and --spawn are needed");
  }
  if (options.smoke) {
    if (!sizes_given) options.sizes = {1000, 10000};
    if (!customers_given) options.customers = 1000;
    if (!bills_given) options.bills = 30;
    if (!reps_given) options.reps = 1;
  }
  if (options.lower_bills < 0) options.lower_bills = options.bills;
  if (options.cache.empty()) {
    const char* cache = std::getenv("BANSLIP_BENCH_CACHE");
    const char* tmp = std::getenv("TMPDIR");
    options.cache =
        cache != nullptr && *cache != '\0'
            ? std::string(cache)
            : std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/banslip-bench-cache";
  }
  return options;
}

// ---------------------------------------------------------------------------
// Host databases

struct Db {
  explicit Db(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) Fail(path);
    if (sqlite3_key(handle, kPassword, static_cast<int>(std::strlen(kPassword))) != SQLITE_OK) {
      Fail("key");
    }
  }
  ~Db() { sqlite3_close_v2(handle); }
  [[noreturn]] void Fail(const std::string& what) const {
    Die(what + ": " + (handle != nullptr ? sqlite3_errmsg(handle) : "?"));
  }
  void Exec(const char* sql) const {
    if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(sql);
    return statement;
  }
  void Step(sqlite3_stmt* statement) const {
    if (sqlite3_step(statement) != SQLITE_DONE) Fail("insert");
    sqlite3_reset(statement);
  }
  int64_t Count(const char* sql) const {
    sqlite3_stmt* statement = Prepare(sql);
    if (sqlite3_step(statement) != SQLITE_ROW) Fail(sql);
    const int64_t count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
  }
  sqlite3* handle = nullptr;
};

std::string BillId(long number, bool lower) {
  char id[32];
  std::snprintf(id, sizeof id, "%c%07ld", lower ? 'd' : 'D', number);
  return id;
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Bills "D0000001".. in rowid order (small letters when `lower`), each with a
// random customer; customers 1..`customers` with every field the slip prints.
void MakeDatabase(const std::string& path, long bills, long customers, bool lower,
                  const banslip::demo::HostKeys& keys) {
  Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Nothing need survive a crash while building: the file is renamed into the
  // cache only when complete.
  db.Exec("PRAGMA synchronous = OFF");
  db.Exec("PRAGMA journal_mode = OFF");
  db.Exec("PRAGMA cache_size = -65536");
  db.Exec("BEGIN");
  db.Exec(banslip::demo::HostSchemaSql(keys).c_str());
  std::mt19937_64 random(kSeed);

  sqlite3_stmt* customer = db.Prepare(banslip::demo::kInsertCustomerSql);
  for (long code = 1; code <= customers; ++code) {
    const std::string number = std::to_string(code);
    sqlite3_bind_int64(customer, 1, code);
    BindText(customer, 2, "Comércio de Calçados Cliente " + number + " Ltda");
    if (code % 3 == 0) {
      sqlite3_bind_null(customer, 3);
      BindText(customer, 4, std::to_string(10000000000 + code));
    } else {
      BindText(customer, 3, std::to_string(10000000000000 + code));
      sqlite3_bind_null(customer, 4);
    }
    BindText(customer, 5, "Rua das Flores");
    BindText(customer, 6, std::to_string(code % 2000));
    BindText(customer, 7, "Sala " + std::to_string(code % 40));
    BindText(customer, 8, "São Paulo");
    BindText(customer, 9, "01310-100");
    db.Step(customer);
  }
  sqlite3_finalize(customer);

  sqlite3_stmt* bill = db.Prepare(banslip::demo::kInsertBillSql);
  for (long number = 1; number <= bills; ++number) {
    const uint64_t draw = random();
    char due[32], day[32], amount[48];
    std::snprintf(due, sizeof due, "2024-%02d-%02d", static_cast<int>(draw % 12) + 1,
                  static_cast<int>(draw / 12 % 28) + 1);
    std::snprintf(day, sizeof day, "2024-01-%02d", static_cast<int>(draw / 400 % 28) + 1);
    std::snprintf(amount, sizeof amount, "%" PRIu64 ".%02d00", draw / 12000 % 100000,
                  static_cast<int>(draw / 7 % 100));
    BindText(bill, 1, BillId(number, lower));
    sqlite3_bind_int64(bill, 2, static_cast<int64_t>(draw % static_cast<uint64_t>(customers)) + 1);
    BindText(bill, 3, due);
    BindText(bill, 4, day);
    BindText(bill, 5, std::to_string(number));
    BindText(bill, 6, amount);
    // Marked before, so that a mark rewrites the record at the same length and
    // every run finds the same file.
    BindText(bill, 7, "000");
    BindText(bill, 8, "2000-01-01");
    db.Step(bill);
  }
  sqlite3_finalize(bill);
  sqlite3_stmt* rate = db.Prepare(banslip::demo::kInsertRateSql);
  BindText(rate, 1, "0.3300");
  db.Step(rate);
  sqlite3_finalize(rate);
  db.Exec("COMMIT");
}

uint64_t Fnv1a(std::string_view text, uint64_t hash = 14695981039346656037ull) {
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The cached database of that shape, made first when missing. The name carries
// the schema's and the data's version, so that a change never reuses a stale
// file.
std::string CachedDatabase(const Options& options, long bills, bool lower,
                           const banslip::demo::HostKeys& keys) {
  fs::create_directories(options.cache);
  char name[128];
  std::snprintf(name, sizeof name, "host-%ld-%ld-%s-%016" PRIx64 ".db", bills, options.customers,
                lower ? "lower" : "upper",
                Fnv1a(kDataVersion, Fnv1a(banslip::demo::HostSchemaSql(keys))));
  const std::string path = options.cache + "/" + name;
  if (fs::exists(path)) return path;
  const std::string part = path + ".part-" + std::to_string(getpid());
  fs::remove(part);
  const auto start = std::chrono::steady_clock::now();
  MakeDatabase(part, bills, options.customers, lower, keys);
  fs::rename(part, path);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("built %s in %.1f s\n", path.c_str(), seconds);
  return path;
}

void SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) Die("cannot flush " + path);
  close(fd);
}

// `count` distinct bill numbers of 1..`table`, in a seeded random order.
std::vector<long> PickBills(long table, long count) {
  std::vector<long> numbers(static_cast<size_t>(table));
  for (long i = 0; i < table; ++i) numbers[static_cast<size_t>(i)] = i + 1;
  std::mt19937_64 random(kSeed + static_cast<uint64_t>(table));
  count = std::min(count, table);
  for (long i = 0; i < count; ++i) {
    const long j = i + static_cast<long>(random() % static_cast<uint64_t>(table - i));
    std::swap(numbers[static_cast<size_t>(i)], numbers[static_cast<size_t>(j)]);
  }
  numbers.resize(static_cast<size_t>(count));
  return numbers;
}

std::string IdList(const std::vector<long>& numbers, bool lower) {
  std::string list;
  for (long number : numbers) list += BillId(number, lower) + ";";
  return list;
}

// ---------------------------------------------------------------------------
// Runs

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_kb = 0;
};

// Runs `argv` through `spawn` with `env` added to the environment, its output
// into `output`; dies unless it exits with status 0.
Run RunChild(const std::string& spawn, const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& env, const std::string& output) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!env.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  const std::string report = output + ".report";
  std::vector<std::string> command = {spawn, report, output};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args, envp;
  for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  fs::remove(report);
  const pid_t child = fork();
  if (child < 0) Die("fork failed");
  if (child == 0) {
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int spawn_status = 0;
  if (waitpid(child, &spawn_status, 0) != child) Die("waitpid failed");
  std::ifstream said(report);
  int status = -1;
  Run run;
  if (!WIFEXITED(spawn_status) || WEXITSTATUS(spawn_status) != 0 ||
      !(said >> status >> run.seconds >> run.peak_kb >> run.cpu_seconds)) {
    Die("could not run " + argv[0] + " through " + spawn);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream printed(output);
    std::stringstream text;
    text << printed.rdbuf();
    Die(argv[0] + " failed (status " + std::to_string(status) + "): " + text.str().substr(0, 2000));
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of a[i] / b[i]: each pair ran side by side, so the disk's speed
// of the moment cancels out of each quotient.
double MedianOfRatios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

struct Figures {
  long bills = 0;
  double job_seconds = 0;
  double floor_seconds = 0;
  double job_cpu = 0;
  double floor_cpu = 0;
  long job_peak_kb = 0;
  long floor_peak_kb = 0;
  std::vector<double> job_runs, floor_runs;  // seconds of each repetition, in order

  double MsPerBill() const { return job_seconds * 1000 / static_cast<double>(bills); }
  double FloorMsPerBill() const { return floor_seconds * 1000 / static_cast<double>(bills); }
  double BillsPerSecond() const { return static_cast<double>(bills) / job_seconds; }
  double Ratio() const { return MedianOfRatios(job_runs, floor_runs); }
  double CpuMsPerBill() const { return job_cpu * 1000 / static_cast<double>(bills); }
  double FloorCpuMsPerBill() const { return floor_cpu * 1000 / static_cast<double>(bills); }
  double CpuRatio() const { return job_cpu / floor_cpu; }
};

class Bench {
 public:
  Bench(Options options, std::string work) : options_(std::move(options)), work_(std::move(work)) {
    fs::create_directories(Spool() + "/" + kPrinter);
    std::ofstream ini(work_ + "/bench.ini");
    ini << "[Imprime Bloqueto]\nNome=" << kPrinter
        << "\nLinha0=Não receber após 30 dias do vencimento.\n"
           "Linha1=Protestar no 5º dia útil após o vencimento.\n"
           "Linha2=\nLinha3=\nLinha4=\nLinha5=\nLimite=1.000,00\nTaxa=2,50\n";
  }

  // Job and floor on copies of the cached tables of `sizes` bills. `lower`:
  // the tables keep their identifiers in small letters, the job asks in
  // capitals and the floor seeks the stored spelling. Each repetition runs
  // every size in turn, so that a drift of the disk's speed over the minutes
  // weighs on every size alike and does not pass for growth.
  std::vector<Figures> Measure(const banslip::demo::NamedHostKeys& declaration,
                               const std::vector<long>& sizes, long bills, bool lower, int reps) {
    struct Table {
      long size = 0;
      std::string db;
      std::vector<std::string> job, floor;
      std::vector<double> job_times, floor_times, job_cpu, floor_cpu;
      Figures figures;
    };
    std::vector<Table> tables;
    for (long size : sizes) {
      Table table;
      table.size = size;
      const std::string cached = CachedDatabase(options_, size, lower, declaration.keys);
      table.db = work_ + "/host-" + declaration.name + "-" + std::to_string(size) +
                 (lower ? "-lower" : "") + ".db";
      fs::copy_file(cached, table.db, fs::copy_options::overwrite_existing);
      // The copy's pages would otherwise still be going to disk during the
      // first runs, slowing whichever goes first.
      SyncFile(table.db);
      const std::vector<long> numbers = PickBills(size, bills);
      const std::string job_line =
          table.db + ";" + work_ + "/bench.ini;B;D;" + IdList(numbers, false);
      if (job_line.size() + 1 > kMaxArgument) {
        Die("the job's command line does not fit in one argument; use fewer --bills");
      }
      table.job = {options_.program, job_line};
      table.floor = {options_.floor, table.db, IdList(numbers, lower)};
      table.figures.bills = static_cast<long>(numbers.size());
      tables.push_back(std::move(table));
    }

    for (int rep = 0; rep < reps; ++rep) {
      for (Table& table : tables) {
        // The first job proves that every bill was printed and marked; then
        // the two take turns at going first, so that a drift of the machine's
        // speed weighs on both alike.
        Run j, f;
        if (rep % 2 == 0) {
          j = RunJob(table.job);
          if (rep == 0) CheckMarks(table.db, table.figures.bills);
          f = RunChild(options_.spawn, table.floor, Environment(), work_ + "/floor.out");
        } else {
          f = RunChild(options_.spawn, table.floor, Environment(), work_ + "/floor.out");
          j = RunJob(table.job);
        }
        std::printf("  %s, %ld bills, %s keys, run %d: job %.2f s, floor %.2f s\n",
                    declaration.name, table.size, lower ? "small-letter" : "exact", rep + 1,
                    j.seconds, f.seconds);
        table.job_times.push_back(j.seconds);
        table.job_cpu.push_back(j.cpu_seconds);
        table.floor_times.push_back(f.seconds);
        table.floor_cpu.push_back(f.cpu_seconds);
        table.figures.job_peak_kb = std::max(table.figures.job_peak_kb, j.peak_kb);
        table.figures.floor_peak_kb = std::max(table.figures.floor_peak_kb, f.peak_kb);
      }
    }

    std::vector<Figures> figures;
    for (Table& table : tables) {
      table.figures.job_runs = table.job_times;
      table.figures.floor_runs = table.floor_times;
      table.figures.job_seconds = Median(table.job_times);
      table.figures.floor_seconds = Median(table.floor_times);
      table.figures.job_cpu = Median(table.job_cpu);
      table.figures.floor_cpu = Median(table.floor_cpu);
      if (!options_.keep_work) fs::remove(table.db);
      figures.push_back(table.figures);
    }
    return figures;
  }

 private:
  std::string Spool() const { return options_.spool.empty() ? work_ + "/spool" : options_.spool; }

  std::map<std::string, std::string> Environment() const {
    return {{"BANSLIP_DB_PASSWORD", kPassword},
            {"BANSLIP_SPOOL_DIR", Spool()},
            {"BANSLIP_UI", "console"}};
  }

  // Runs the program; it must end with status 0 (nothing reported) and leave
  // exactly one spool file, which is then removed.
  Run RunJob(const std::vector<std::string>& job) {
    const Run run = RunChild(options_.spawn, job, Environment(), work_ + "/job.out");
    std::vector<fs::path> printed;
    for (const auto& entry : fs::directory_iterator(Spool() + "/" + kPrinter)) {
      printed.push_back(entry.path());
    }
    if (printed.size() != 1 || fs::file_size(printed[0]) == 0) {
      Die("the job did not leave exactly one printed file in the spool folder");
    }
    fs::remove(printed[0]);
    return run;
  }

  static void CheckMarks(const std::string& db, long bills) {
    Db check(db, SQLITE_OPEN_READONLY);
    const int64_t marked = check.Count(
        "SELECT count(*) FROM TABELA_CADERNO WHERE Banco = '347' AND "
        "DATA_ATUALIZADO IS NOT NULL");
    if (marked != bills) {
      Die("the job marked " + std::to_string(marked) + " bills of " + std::to_string(bills));
    }
  }

  Options options_;
  std::string work_;
};

void PrintRow(const char* declaration, const char* what, long size, const Figures& f) {
  std::printf(
      "%-30s %-6s %8ld %6ld %7.2f %7.0f %7.2f %6.2f %7.1f | %7.2f %7.2f %6.2f %7.1f | %5.2f\n",
      declaration, what, size, f.bills, f.job_seconds, f.BillsPerSecond(), f.MsPerBill(),
      f.CpuMsPerBill(), f.job_peak_kb / 1024.0, f.floor_seconds, f.FloorMsPerBill(),
      f.FloorCpuMsPerBill(), f.floor_peak_kb / 1024.0, f.Ratio());
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = ParseOptions(argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  std::string work_template =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/banslip-bench.XXXXXX";
  if (mkdtemp(work_template.data()) == nullptr) Die("cannot make a work folder");
  const std::string work = work_template;

  std::printf("%s: %ld-bill jobs, %d repetition(s), %ld customers, %zu declaration(s), cache %s\n",
              options.smoke ? "smoke" : "benchmark", options.bills, options.reps, options.customers,
              options.declarations.size(), options.cache.c_str());
  Bench bench(options, work);
  struct Measured {
    const char* declaration;
    std::vector<std::pair<long, Figures>> exact, lower;
  };
  std::vector<Measured> measured;
  for (const auto& declaration : options.declarations) {
    Measured m{declaration.name, {}, {}};
    const std::vector<Figures> exact_figures =
        bench.Measure(declaration, options.sizes, options.bills, false, options.reps);
    const std::vector<Figures> lower_figures =
        bench.Measure(declaration, options.sizes, options.lower_bills, true, options.lower_reps);
    for (size_t i = 0; i < options.sizes.size(); ++i) {
      m.exact.emplace_back(options.sizes[i], exact_figures[i]);
      m.lower.emplace_back(options.sizes[i], lower_figures[i]);
    }
    measured.push_back(std::move(m));
  }
  if (!options.keep_work) fs::remove_all(work);

  // Seconds and milliseconds are medians of wall-clock time; "cpu" is the
  // median processor time per bill, peak the largest ru_maxrss of the runs;
  // "ratio" the median of job/floor over the repetitions.
  std::printf("\n%-30s %-6s %8s %6s %7s %7s %7s %6s %7s | %7s %7s %6s %7s | %5s\n", "declaration",
              "keys", "table", "bills", "job s", "bills/s", "ms/bill", "cpu", "peak MB", "floor s",
              "ms/bill", "cpu", "peak MB", "ratio");
  for (const Measured& m : measured) {
    for (const auto& [size, figures] : m.exact) PrintRow(m.declaration, "exact", size, figures);
    for (const auto& [size, figures] : m.lower) PrintRow(m.declaration, "lower", size, figures);
  }

  // The targets, on every declaration: the job within 20 % of its floor, the
  // cost per bill on the largest table within 25 % of that on the smallest,
  // and a small footprint.
  bool met = true;
  auto target = [&](bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "[ok]  " : "[MISS]", what.c_str());
    met = met && ok;
  };
  char line[300];
  long peak = 0;
  for (const Measured& m : measured) {
    std::printf("\n%s:\n", m.declaration);
    for (const auto& [size, figures] : m.exact) {
      std::snprintf(line, sizeof line, "job/floor %.2f <= %.2f on %ld bills", figures.Ratio(),
                    kMaxRatio, size);
      target(figures.Ratio() <= kMaxRatio, line);
      peak = std::max(peak, figures.job_peak_kb);
    }
    for (const auto& [size, figures] : m.lower) peak = std::max(peak, figures.job_peak_kb);
    // Processor time is steadier than the clock on a shared disk: it tells
    // what printing and rendering cost the job, apart from waiting for the
    // disk.
    for (const auto& [size, figures] : m.exact) {
      std::printf("[info] processor time job/floor %.2f on %ld bills (%.2f ms a bill more)\n",
                  figures.CpuRatio(), size, figures.CpuMsPerBill() - figures.FloorCpuMsPerBill());
    }
    for (const auto& [size, figures] : m.lower) {
      std::printf("[info] small-letter keys on %ld bills: %.2f ms a bill, job/floor %.2f\n", size,
                  figures.MsPerBill(), figures.Ratio());
    }
    const Figures& small = m.exact.front().second;
    const Figures& large = m.exact.back().second;
    // Per bill, each large run against the small one of its repetition.
    const double growth = MedianOfRatios(large.job_runs, small.job_runs) *
                          static_cast<double>(small.bills) / static_cast<double>(large.bills);
    std::snprintf(line, sizeof line, "cost per bill on %ld bills / on %ld bills %.2f <= %.2f",
                  m.exact.back().first, m.exact.front().first, growth, kMaxGrowth);
    target(growth <= kMaxGrowth, line);
    // The same for keys found only in other letters: the walk must not grow
    // with the table either.
    const Figures& small_lower = m.lower.front().second;
    const Figures& large_lower = m.lower.back().second;
    const double lower_growth = MedianOfRatios(large_lower.job_runs, small_lower.job_runs) *
                                static_cast<double>(small_lower.bills) /
                                static_cast<double>(large_lower.bills);
    std::snprintf(line, sizeof line,
                  "small-letter keys: cost per bill on %ld bills / on %ld bills %.2f <= %.2f",
                  m.lower.back().first, m.lower.front().first, lower_growth, kMaxGrowth);
    target(lower_growth <= kMaxGrowth, line);
  }
  std::printf("\n");
  std::snprintf(line, sizeof line, "peak memory of the job %.1f MB < %.0f MB", peak / 1024.0,
                kMaxPeakKb / 1024.0);
  target(peak < kMaxPeakKb, line);
  if (options.smoke) {
    std::printf("smoke run: every job printed and marked its bills (targets not enforced)\n");
    return 0;
  }
  return met ? 0 : 1;
}
