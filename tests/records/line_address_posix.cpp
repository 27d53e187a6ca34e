// The line database's address, read before anything runs: the forms a line writes are
// taken, one that cannot be read is refused with what is wrong, and no message ever shows
// its password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "records/line_database.h"

namespace morlane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(LineAddressTest, TheFormsALineWritesAreTaken) {
  std::string why;
  for (const char* url :
       {"postgresql://line-db/records", "postgres://morlane:Tr0ub%25dor@10.0.0.5:5433/records",
        "postgresql://morlane:p%40ss@127.0.0.1/records?sslmode=disable",
        "host=127.0.0.1 port=5433 user=morlane password='se cret' dbname=records"}) {
    EXPECT_TRUE(LineDatabase::CheckAddress(url, &why)) << url << ": " << why;
  }
  EXPECT_EQ(LineDatabase("postgres://morlane:Tr0ub%25dor@10.0.0.5:5433/records").Where(),
            "postgresql://morlane@10.0.0.5:5433/records");
  EXPECT_EQ(LineDatabase("host=h user=u password=pw dbname=d").Where(), "postgresql://u@h:5432/d");
}

TEST(LineAddressTest, AnAddressThatCannotBeReadNamesTheFaultNeverThePassword) {
  struct Case {
    const char* url;
    const char* says;
  };
  for (const Case& bad : {
           Case{"postgresql://morlane:Tr0ub%dor@127.0.0.1:5432/records", "two hex digits"},
           Case{"postgresql://morlane:Tr0ub@dor@127.0.0.1:5432/records", "more than one \"@\""},
           Case{"postgresql://morlane:Tr0ub/dor@127.0.0.1/records", "password"},
           Case{"mysql://morlane:Tr0ubdor@127.0.0.1/records", "postgresql://"},
           Case{"line-db", "key=value"},
           Case{"host=127.0.0.1 password=Tr0ubdor bogus=1", "..."},
       }) {
    std::string why;
    EXPECT_FALSE(LineDatabase::CheckAddress(bad.url, &why)) << bad.url;
    EXPECT_THAT(why, HasSubstr(bad.says)) << bad.url;
    EXPECT_THAT(why, Not(HasSubstr("Tr0ub"))) << why;
    EXPECT_THAT(why, Not(HasSubstr("dor"))) << why;
  }
  std::string why;
  LineDatabase::CheckAddress("postgresql://morlane:Tr0ub%dor@db:5432/records", &why);
  EXPECT_THAT(why, HasSubstr("postgresql://morlane:***@db:5432/records: "));
}

}  // namespace
}  // namespace morlane
