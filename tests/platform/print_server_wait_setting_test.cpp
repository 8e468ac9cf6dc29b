// BANSLIP_CUPS_TIMEOUT, the installation's bound on each wait on the print
// server.
#include <gtest/gtest.h>

#include <map>

#include "platform/installation.h"

namespace banslip {
namespace {

// Reads the settings from a map in place of the process environment. With nullopt the variable
// stays unset, which is a different input from an empty string.
InstallationSettings SettingsWith(const std::optional<std::string>& value) {
  std::map<std::string, std::string> environment;
  if (value) environment["BANSLIP_CUPS_TIMEOUT"] = *value;
  return ReadInstallationSettings(
             [&](const char* name) -> std::optional<std::string> {
               const auto it = environment.find(name);
               // Any other variable asked for reads as unset, so only the value under test can
               // make the settings invalid.
               if (it == environment.end()) return std::nullopt;
               return it->second;
             },
             "/opt/app");
}

TEST(PrintServerWaitSettingTest, SecondsOrTheDefaultElseRefused) {
  using std::chrono::milliseconds;
  EXPECT_EQ(kDefaultPrintServerWait, std::chrono::seconds(30));
  const struct {
    std::optional<std::string> value;
    // Zero can mark a refusal because no accepted value gives a wait of zero: "0" itself is
    // refused.
    milliseconds wait;  // 0: refused
  } cases[] = {
      {std::nullopt, kDefaultPrintServerWait},
      {"", kDefaultPrintServerWait},
      {"2", milliseconds(2000)},
      {"0.5", milliseconds(500)},
      {"3600", milliseconds(3600000)},
      // Not a number of seconds over 0 and up to an hour: the program must
      // not run on a guess.
      {"0", milliseconds(0)},
      {"-5", milliseconds(0)},
      {"3601", milliseconds(0)},
      {"1e9", milliseconds(0)},
      {"nan", milliseconds(0)},
      {"2s", milliseconds(0)},
      {"0,5", milliseconds(0)},
      {" 2", milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const InstallationSettings settings = SettingsWith(c.value);
    if (c.wait == milliseconds(0)) {
      // This has to be an ASSERT: the next checks dereference the optional.
      ASSERT_TRUE(settings.invalid_setting);
      EXPECT_EQ(settings.invalid_setting->number, err::kInvalidArgument);
      EXPECT_NE(settings.invalid_setting->description.find("BANSLIP_CUPS_TIMEOUT='"),
                std::string::npos);
      // A refused value leaves the default wait in place, so the error must be read from
      // invalid_setting, not from the wait.
      EXPECT_EQ(settings.print_server_wait, kDefaultPrintServerWait);
    } else {
      EXPECT_FALSE(settings.invalid_setting);
      EXPECT_EQ(settings.print_server_wait, c.wait);
    }
  }
}

}  // namespace
}  // namespace banslip
