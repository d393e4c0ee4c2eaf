/*
 * Makes short-lived test certificates by running the openssl program and leaving its files in the
 * directory given. The TestCA constructor creates a self-signed authority, and Issue signs further
 * key pairs with that authority's key, so the constructor's run must have succeeded first. A
 * failed run is reported as a test failure.
 */
#include "tests/support/certificates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/programs.h"

namespace qob::testing {
namespace {

// The program goes in front of the arguments, so args[1] in the message is the subcommand, such as
// "req".
bool OpenSSL(std::vector<std::string> args) {
  args.insert(args.begin(), QOB_OPENSSL_PROGRAM);
  const Outcome outcome = RunWithoutTerminal(args, kPatience);
  if (outcome.exitStatus == 0) return true;
  ADD_FAILURE() << "openssl " << args[1] << " failed: " << outcome.err;
  return false;
}

void MakePrivate(const std::filesystem::path& path) {
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

TestCA::TestCA(std::filesystem::path dir, std::string name)
    : dir_(std::move(dir)), name_(std::move(name)) {
  self_ = {dir_ / (name_ + ".pem"), dir_ / (name_ + ".key")};
  // With -nodes the key is written unencrypted, so no passphrase is asked for.
  if (OpenSSL({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
               "-keyout", self_.key.string(), "-out", self_.certificate.string(), "-days", "2",
               "-subj", "/CN=" + name_}))
    MakePrivate(self_.key);
}

// File names come from `name`, so it must differ from the authority's own name, or the authority's
// files would be overwritten.
KeyPair TestCA::Issue(const std::string& name, const std::string& altNames, int days) const {
  KeyPair issued{dir_ / (name + ".pem"), dir_ / (name + ".key")};
  const std::string request = (dir_ / (name + ".csr")).string();
  const std::string extensions = (dir_ / (name + ".ext")).string();
  // The temporary stream closes at the end of this statement, so openssl finds the file complete.
  std::ofstream(extensions) << (altNames.empty() ? "extendedKeyUsage=clientAuth\n"
                                                 : "subjectAltName=" + altNames + "\n");
  if (!OpenSSL({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                issued.key.string(), "-out", request, "-subj", "/CN=" + name}) ||
      !OpenSSL({"x509", "-req", "-in", request, "-CA", self_.certificate.string(), "-CAkey",
                self_.key.string(), "-CAcreateserial", "-out", issued.certificate.string(), "-days",
                std::to_string(days), "-extfile", extensions}))
    return {};
  MakePrivate(issued.key);
  return issued;
}

}  // namespace qob::testing
