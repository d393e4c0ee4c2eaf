#pragma once
// Certificates of a test's own: an authority and what it signs, made with the openssl
// program in a directory of the test.

#include <filesystem>
#include <string>

namespace qob::testing {

struct KeyPair {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM, readable by its owner only
};

// A certificate authority named `name`, its key and certificate kept in `dir`.
class TestCA {
 public:
  TestCA(std::filesystem::path dir, std::string name);

  const std::filesystem::path& certificate() const { return self_.certificate; }

  // A certificate for `name` signed by this authority, valid from now for `days` days (a
  // negative count makes one that has already expired). `altNames` ("DNS:localhost,
  // IP:127.0.0.1") are the names it is valid for as a server; empty for a client's.
  // Fails the test and gives empty paths when openssl fails.
  KeyPair Issue(const std::string& name, const std::string& altNames, int days = 1) const;

 private:
  std::filesystem::path dir_;
  std::string name_;
  KeyPair self_;
};

}  // namespace qob::testing
