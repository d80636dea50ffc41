// Replies of an FTP server arrive on the control connection in pieces of any
// size: the reply reader must cut them apart or refuse the bytes with its
// protocol error (never crash, never keep more than its bounds), and the
// replies it gives must read as PWD, PASV and EPSV answers safely.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FtpParsers.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces the rest comes in.
  const size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TFtpReplyReader reader;
  try {
    while (!bytes.empty()) {
      const size_t n = std::min(piece, bytes.size());
      reader.Feed(bytes.substr(0, n));
      bytes.remove_prefix(n);
      TFtpReply reply;
      while (reader.Next(reply)) {
        if (reply.Code < 100 || reply.Code > 599 || reply.Lines.empty()) std::abort();
        if (reply.Lines.size() > kMaxFtpReplyLines + 1) std::abort();
        for (const std::string& line : reply.Lines)
          if (line.size() > kMaxFtpReplyLine || line.find('\n') != std::string::npos) std::abort();
        if (reply.Message().size() > reply.Text().size()) std::abort();
        std::string folder;
        if (ParsePwdReply(reply, folder) && folder.size() > reply.Lines.front().size()) std::abort();
        uint16_t port = 0;
        if (ParsePasvReply(reply, port) && port == 0) std::abort();
        if (ParseEpsvReply(reply, port) && port == 0) std::abort();
      }
    }
  } catch (const EFtpProtocolError&) {
  }
  return 0;
}
