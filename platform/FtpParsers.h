#pragma once
// The pieces of the FTP protocol that read what a server sends: replies on
// the control connection (RFC 959, multi-line replies included), the
// directory listings of LIST in the Unix and the DOS style, the names of
// NLST, and the answers of PWD, PASV and EPSV. Pure functions over bytes, so
// that the fuzz targets call them as the client does. Everything a server
// sends is bounded: reply lines, lines per reply, listed items.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trovisk {

// A server that does not speak the protocol (a reply without a code, a line
// or reply beyond the bounds).
class EFtpProtocolError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kMaxFtpReplyLine = 8192;
inline constexpr size_t kMaxFtpReplyLines = 1000;
inline constexpr size_t kMaxFtpListItems = 100000;

// One reply: its three-digit code and its lines as received (without their
// line ends; the first and, for a multi-line reply, the last carry the code).
struct TFtpReply {
  int Code = 0;
  std::vector<std::string> Lines;
  // The lines joined by line feeds.
  std::string Text() const;
  // The text without the code in front of the first line ("Login incorrect.").
  std::string Message() const;
};

// Cuts complete replies out of the bytes of a control connection, as they
// come in pieces. Lines end in CR LF or LF alone.
class TFtpReplyReader {
public:
  void Feed(std::string_view Bytes);
  // The next complete reply: true with Reply filled; false when more bytes
  // are needed. Raises EFtpProtocolError for a line longer than
  // kMaxFtpReplyLine, a reply of more than kMaxFtpReplyLines lines or a
  // reply whose first line does not begin with a code of 100 to 599.
  bool Next(TFtpReply& Reply);
  // Whether bytes are kept that belong to no complete reply yet.
  bool Pending() const { return !buffer_.empty() || multi_; }
  void Clear();

private:
  std::string buffer_;
  TFtpReply partial_;
  bool multi_ = false;
};

enum TFtpItemKind { fikFile, fikFolder, fikLink, fikOther };

// One entry of a LIST answer.
struct TFtpListItem {
  std::string Name;        // as listed (a link without its " -> target")
  std::string LinkTarget;  // for links, when the line names it
  TFtpItemKind Kind = fikOther;
  int64_t Size = -1;       // -1: not given or not readable
};

// One line of a LIST answer: the Unix style ("drwxr-xr-x 2 ann staff 4096
// Jan 01 12:00 name", a link as "name -> target") or the DOS style
// ("01-31-24  09:15PM  <DIR>  name", "01-31-24  09:15PM  1234 name").
// False for lines of neither kind ("total 12", blank lines, notes).
bool ParseFtpListLine(std::string_view Line, TFtpListItem& Item);
// The items of a whole LIST answer, in the server's order: lines split at
// LF with a CR before it dropped, unreadable lines skipped, at most MaxItems.
std::vector<TFtpListItem> ParseFtpListing(std::string_view Text, size_t MaxItems = kMaxFtpListItems);
// The names of an NLST answer (empty lines skipped), at most MaxItems.
std::vector<std::string> ParseFtpNameList(std::string_view Text, size_t MaxItems = kMaxFtpListItems);

// The folder of a 257 reply to PWD: the text between the first quote and its
// closing quote, doubled quotes standing for one. False when there is none.
bool ParsePwdReply(const TFtpReply& Reply, std::string& Folder);
// The port of a 227 reply to PASV ("(h1,h2,h3,h4,p1,p2)"); the address it
// names is not given out: data connections go to the control peer.
bool ParsePasvReply(const TFtpReply& Reply, uint16_t& Port);
// The port of a 229 reply to EPSV ("(|||port|)", any delimiter).
bool ParseEpsvReply(const TFtpReply& Reply, uint16_t& Port);

}  // namespace trovisk
