// Reading a connection string as its writer wrote it: which texts are secret,
// and whether libpq reads it as it is written.
#include "postgres/connection_string.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace banslip {
namespace {

bool Holds(const std::vector<std::string>& secrets, const std::string& text) {
  return std::find(secrets.begin(), secrets.end(), text) != secrets.end();
}

TEST(ConnectionStringTest, ReadsAsLibpqDoesOrSaysWhyNot) {
  const struct {
    const char* name;
    std::string line;
    bool refused;
    std::vector<std::string> secrets;  // among the secrets found
  } cases[] = {
      {"URI without password", "postgresql://cobranca@db1:5432/erp?sslmode=require", false, {}},
      {"URI, password encoded",
       "postgresql://cob2:Kx9q%2FRt7%2BLm2@db1:5432/t1",
       false,
       {"Kx9q%2FRt7%2BLm2", "Kx9q/Rt7+Lm2"}},
      {"URI, bare / in the password: a host and a port",
       "postgresql://cob2:Kx9q/Rt7+Lm2@db1:5432/t1",
       true,
       {}},
      {"URI, bare / after digits: a port and a database name",
       "postgresql://cob2:5432/Rt7@db1/t1",
       true,
       {}},
      {"URI, bare @ in the password: a piece in the host",
       "postgresql://cob3:Vb4@Wn8zQ@db1/t1",
       true,
       {}},
      {"URI, bare ? in the password: the parameters could begin there",
       "postgresql://db1:5432?password=Vb4@Wn8zQ/t1",
       true,
       {}},
      {"URI, bare : in the password reads as written",
       "postgresql://cob:Vb4:Wn8@db1/t1",
       false,
       {"Vb4:Wn8"}},
      {"URI, bare # & = ' \" and blanks read as written",
       "postgresql://cob:a#b&c=d'e\"f g@db1/t1",
       false,
       {"a#b&c=d'e\"f g"}},
      {"URI, a % not followed by two hexadecimal digits",
       "postgresql://cob:100%puro@db1/t1",
       true,
       {}},
      {"URI, %00", "postgresql://cob:a%00b@db1/t1", true, {}},
      {"URI, password as a parameter",
       "postgresql://db1/t1?user=cob&password=Vb4%26x",
       false,
       {"Vb4%26x", "Vb4&x"}},
      {"URI, bare & in a parameter's password", "postgresql://db1/t1?password=Vb4&x", true, {}},
      {"URI, two hosts, IPv6 and ports", "postgresql://cob:s@[::1]:5432,db2:5433/t1", false, {"s"}},
      {"URI, a socket folder encoded", "postgresql://%2Fvar%2Frun%2Fpostgresql/t1", false, {}},
      {"URI, letters in the port", "postgresql://db1:porta/t1", true, {}},
      {"keywords", "host=db1 dbname=erp user=cob password=Kx9q/Rt7@Lm2", false, {"Kx9q/Rt7@Lm2"}},
      {"keywords, quoted with a quote and a backslash inside",
       R"(host=db1 password = 'Kx9q \'Rt7\\Lm2' user=cob)",
       false,
       {R"('Kx9q \'Rt7\\Lm2')", R"(Kx9q 'Rt7\Lm2)"}},
      {"keywords, bare blank in the password", "host=db1 password=Kx9q Rt7Lm2 user=cob", true, {}},
      {"keywords, unterminated quote", "host=db1 password='Kx9q", true, {}},
      {"keywords, the password of a key", "host=db1 sslpassword=chave", false, {"chave"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnectionStringReading reading = ReadConnectionString(c.line);
    EXPECT_EQ(reading.problem.has_value(), c.refused) << reading.problem.value_or("");
    for (const std::string& secret : c.secrets) {
      EXPECT_TRUE(Holds(reading.secrets, secret)) << secret;
    }
    if (!c.secrets.empty()) {
      EXPECT_TRUE(reading.holds_password);
    }
    EXPECT_TRUE(std::is_sorted(
        reading.secrets.begin(), reading.secrets.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); }));
  }
}

// The refusal names the file and what to check, and quotes nothing of the
// string, which may hold a password.
TEST(ConnectionStringTest, RefusalQuotesNothingOfTheString) {
  const std::string line = "postgresql://cob2:Kx9q/Rt7+Lm2@db1:5432/t1";
  const ConnectionStringReading reading = ReadConnectionString(line);
  ASSERT_TRUE(reading.problem);
  const Failure refusal = ConnectionStringRefused("Erp.pgconn", *reading.problem);
  EXPECT_EQ(refusal.number, 3343);
  for (const char* piece : {"cob2", "Kx9q", "Rt7", "Lm2", "db1", "t1"}) {
    EXPECT_EQ(refusal.description.find(piece), std::string::npos) << piece;
  }
  for (const char* named : {"'Erp.pgconn'", "%40", "%2F", "~/.pgpass"}) {
    EXPECT_NE(refusal.description.find(named), std::string::npos) << named;
  }
}

}  // namespace
}  // namespace banslip
