/*
 * Loads and saves whole files, each as a single request over a comm client. The free functions
 * forward to the methods of the client they are given and answer false when it is null.
 */
#include "objectmodel/uRFSClient.h"

namespace trovisk {

TRemoteFileClient* RemoteFileClient = nullptr;

bool TRemoteFileClient::LoadFileStream(const std::string& FileName, std::stringstream& Stream) {
  if (!CommClient) return false;
  // The reply is gathered here first, so a failed request leaves Stream untouched.
  TModelStream target;
  if (!RequestStream(*CommClient, Variant(std::string("LoadFileStream")), FileName, "", nullptr, target)) return false;
  Stream.write(target.Data.data(), static_cast<std::streamsize>(target.Data.size()));
  return true;
}

bool TRemoteFileClient::SaveFileStream(const std::string& FileName, std::stringstream& Stream) {
  if (!CommClient) return false;
  TModelStream data;
  data.Data = Stream.str();
  Variant result;
  RequestValue(*CommClient, Variant(std::string("SaveFileStream")), FileName, "", &data, result);
  // A reply that is not a boolean counts as a failed save.
  return result.IsBoolean() && result.AsBoolean();
}

bool RemoteLoadFileStream(TRemoteFileClient* RemoteClient, const std::string& FileName, std::stringstream& Stream) {
  return RemoteClient && RemoteClient->LoadFileStream(FileName, Stream);
}

bool RemoteSaveFileStream(TRemoteFileClient* RemoteClient, const std::string& FileName, std::stringstream& Stream) {
  return RemoteClient && RemoteClient->SaveFileStream(FileName, Stream);
}

}  // namespace trovisk
