// trust-root: a test tool that makes the Wine prefix trust a test authority,
// or stop trusting it, by putting its certificate into (or taking it out of)
// the machine's "Root" store, which WinHTTP's certificate check consults.
//   trust-root add <certificate.der>
//   trust-root remove <certificate.der>
// Exit code 0 on success, 1 with a message otherwise. Never for real machines.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "trust-root: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wstring(argv[1]) != L"add" && std::wstring(argv[1]) != L"remove")) {
    std::fprintf(stderr, "usage: trust-root add|remove <certificate.der>\n");
    return 1;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::vector<BYTE> der((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
  if (der.empty()) return Fail("cannot read the certificate file");

  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return Fail("cannot open the machine's Root store");
  int result = 0;
  if (std::wstring(argv[1]) == L"add") {
    if (!CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      result = Fail("cannot add the certificate");
    }
  } else {
    PCCERT_CONTEXT given = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()));
    if (given == nullptr) {
      result = Fail("not a DER certificate");
    } else {
      PCCERT_CONTEXT stored = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0,
                                                         CERT_FIND_EXISTING, given, nullptr);
      // Deleting frees the found context; a certificate not there is already gone.
      if (stored != nullptr && !CertDeleteCertificateFromStore(stored)) {
        result = Fail("cannot remove the certificate");
      }
      CertFreeCertificateContext(given);
    }
  }
  CertCloseStore(root, 0);
  return result;
}
