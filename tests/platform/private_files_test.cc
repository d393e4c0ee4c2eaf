// Files that are the user's alone on Windows: made with an access list that grants the user
// and no one else, and read only while no one else may read them.

#include <windows.h>
// The security API needs the base declarations first.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/private_data.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

// The access list of `path`: whether it is protected from inheritance, and the security
// identifiers (as text) that it grants anything to.
struct Access {
  bool isProtected = false;
  std::vector<std::string> granted;
};

Access AccessOf(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access access;
  const DWORD got = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, &dacl, nullptr, &descriptor);
  EXPECT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  if (got != ERROR_SUCCESS) return access;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  access.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(dacl, i, &entry);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    char* text = nullptr;
    ConvertSidToStringSidA(&allowed->SidStart, &text);
    access.granted.emplace_back(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return access;
}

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

// Lets everyone read `path`, as a file copied from elsewhere might.
void GrantEveryoneReading(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      ("D:P(A;;FA;;;" + CurrentUserSid() + ")(A;;FR;;;WD)").c_str(), SDDL_REVISION_1,
      &descriptor, nullptr));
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
  const Access access = AccessOf(path);
  EXPECT_TRUE(access.isProtected);
  EXPECT_EQ(access.granted, std::vector<std::string>{CurrentUserSid()});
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
  const auto refused = platform::ReadOwnerOnlyFile(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), path + " is readable by other users");

  ASSERT_FALSE(platform::RewriteOwnerOnlyFile(path, "kept\n"));
  EXPECT_EQ(AccessOf(path).granted, std::vector<std::string>{CurrentUserSid()});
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
