// The Windows credential store against Wine's Credential Manager: nothing stored, two stores, remove twice,
// and texts outside the facility never carrying what was stored.
#include <gtest/gtest.h>

#include "credentials/credential_store.h"

namespace cred = shell::credentials;

namespace {

TEST(WindowsCredentials, StoreReadRemoveRoundTrip) {
  auto store = cred::make_platform_credential_store("test.skarvelion.windows");
  ASSERT_TRUE(store->remove());
  auto empty = store->read();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->has_value());

  ASSERT_TRUE(store->store({"first@example.org", "one"}));
  ASSERT_TRUE(store->store({"pilot@example.org", "pässwörd \"quoted\""}));
  auto read = store->read();
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->login, "pilot@example.org");
  EXPECT_EQ((*read)->password, "pässwörd \"quoted\"");

  // Another program's record is another entry.
  auto other = cred::make_platform_credential_store("test.skarvelion.other");
  EXPECT_FALSE(other->read()->has_value());

  ASSERT_TRUE(store->remove());
  ASSERT_TRUE(store->remove());
  EXPECT_FALSE(store->read()->has_value());
}

}  // namespace
