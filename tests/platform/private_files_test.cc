// Files that are the user's alone on Windows: made with an access list that grants the user
// and no one else, and read only while no one else may read them.

#include <windows.h>
// The security API needs the base declarations first.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/private_data.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  CloseHandle(token);
  char* text = nullptr;
  ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::string sid = text;
  LocalFree(text);
  return sid;
}

// The security identifiers (as text) that the access list of `path` grants anything to.
std::vector<std::string> GrantedBy(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> granted;
  const DWORD got = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, &dacl, nullptr, &descriptor);
  EXPECT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  if (got != ERROR_SUCCESS) return granted;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(dacl, i, &entry);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    char* text = nullptr;
    ConvertSidToStringSidA(&allowed->SidStart, &text);
    granted.emplace_back(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return granted;
}

// Granted to the user, and to no one else but the system itself and the administrators,
// who can read any file anyway (Wine's lists always name the system).
::testing::AssertionResult UsersAlone(const std::string& path) {
  const std::vector<std::string> granted = GrantedBy(path);
  const std::string user = CurrentUserSid();
  bool hasUser = false;
  for (const std::string& sid : granted) {
    hasUser = hasUser || sid == user;
    if (sid != user && sid != "S-1-5-18" && sid != "S-1-5-32-544") {
      return ::testing::AssertionFailure() << path << " grants " << sid;
    }
  }
  if (!hasUser) return ::testing::AssertionFailure() << path << " grants nothing to " << user;
  return ::testing::AssertionSuccess();
}

// Lets everyone read `path`, as a file copied from elsewhere might.
void GrantEveryoneReading(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      ("D:P(A;;FA;;;" + CurrentUserSid() + ")(A;;FR;;;WD)").c_str(), SDDL_REVISION_1, &descriptor,
      nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::string name = path;
  ASSERT_EQ(SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(descriptor);
}

TEST(PrivateFiles, MadeForTheUserAloneAndReadBack) {
  ScratchDir dir;
  const std::string path = dir.path().string() + "\\history";
  ASSERT_FALSE(platform::AppendToOwnerOnlyFile(path, "one\n"));
  ASSERT_FALSE(platform::AppendToOwnerOnlyFile(path, "two\n"));
  EXPECT_TRUE(UsersAlone(path));
  const auto text = platform::ReadOwnerOnlyFile(path);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, std::optional<std::string>("one\ntwo\n"));

  const auto missing = platform::ReadOwnerOnlyFile(dir.path().string() + "\\none");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);
}

TEST(PrivateFiles, AFileOthersMayReadIsRefusedUntilRewritten) {
  ScratchDir dir;
  const std::string path = dir.path().string() + "\\qobpass";
  ASSERT_FALSE(platform::AppendToOwnerOnlyFile(path, "*:*:*:secret\n"));
  GrantEveryoneReading(path);
  ASSERT_FALSE(UsersAlone(path));
  const auto refused = platform::ReadOwnerOnlyFile(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), path + " is readable by other users");

  ASSERT_FALSE(platform::RewriteOwnerOnlyFile(path, "kept\n"));
  EXPECT_TRUE(UsersAlone(path));
  const auto text = platform::ReadOwnerOnlyFile(path);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, std::optional<std::string>("kept\n"));
}

TEST(PrivateFiles, UnicodeNamesAreKept) {
  ScratchDir dir;
  const std::string path = dir.path().string() + "\\caf\xC3\xA9";
  ASSERT_FALSE(platform::AppendToOwnerOnlyFile(path, "x"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(L"caf\u00E9")));
}

}  // namespace
}  // namespace qob::testing
