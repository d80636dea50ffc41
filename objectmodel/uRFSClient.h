#pragma once
// The remote-file client: loads and saves whole files on a server through a
// comm client. The bitmap container reads and writes picture files through
// RemoteFileClient when one is installed; nothing in this program installs
// one, so it stays null and files are local.

#include <sstream>
#include <string>

#include "objectmodel/XOMTCPClient.h"

namespace trovisk {

class TRemoteFileClient {
public:
  explicit TRemoteFileClient(TCommClient* Client = nullptr) : CommClient(Client) {}
  virtual ~TRemoteFileClient() = default;
  // The file's bytes into Stream; false when the server answers no (or there is no comm client).
  virtual bool LoadFileStream(const std::string& FileName, std::stringstream& Stream);
  // Stream's bytes as the file; true only when the server answers true.
  virtual bool SaveFileStream(const std::string& FileName, std::stringstream& Stream);

  TCommClient* CommClient;  // not owned
};

// The installed client, or none.
extern TRemoteFileClient* RemoteFileClient;

// A request with Value "LoadFileStream" and Msg FileName; the reply's data stream into Stream.
bool RemoteLoadFileStream(TRemoteFileClient* RemoteClient, const std::string& FileName, std::stringstream& Stream);
// A request with Value "SaveFileStream", Msg FileName and Stream as data; true when the reply's Value is true.
bool RemoteSaveFileStream(TRemoteFileClient* RemoteClient, const std::string& FileName, std::stringstream& Stream);

}  // namespace trovisk
