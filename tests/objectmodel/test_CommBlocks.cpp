// Comm blocks against a peer of our own in python on 127.0.0.1: the frames
// as they arrive, the session identity, requests with their replies, and
// peers that misbehave (late, huge, cut, silent).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/md5.h"
#include "foundation/omPublic.h"
#include "objectmodel/uRFSClient.h"

namespace trovisk {
namespace {

using test::TempDir;

const std::string kPlaceholder(32, 'Z');

// The peer process: started with a plan, stopped with the test.
class TCommPeer {
public:
  TCommPeer() { std::filesystem::create_directory(dir_ / "record"); }
  // Starts the peer; the files its steps name are written before.
  void Start(const std::vector<std::string>& Plan) {
    std::string text;
    for (const std::string& s : Plan) text += s + "\n";
    test::WriteFileBytes(dir_ / "plan.txt", text);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = test::SourceDir("tests/objectmodel/comm_server.py").string();
      const std::string plan = (dir_ / "plan.txt").string(), record = (dir_ / "record").string();
      execl("/usr/bin/python3", "python3", script.c_str(), plan.c_str(), record.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~TCommPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  int Port() const { return port_; }
  // A file for "send"/"reply" steps; returns its path.
  std::string File(const std::string& Name, const std::string& Bytes) const {
    test::WriteFileBytes(dir_ / Name, Bytes);
    return (dir_ / Name).string();
  }
  // Frame k as recorded, polled for until the peer wrote it.
  std::string Frame(int k) const {
    const auto file = dir_ / "record" / ("frame_" + std::to_string(k) + ".bin");
    test::PollUntil([&] { return std::filesystem::exists(file); });
    return test::ReadFileBytes(file);
  }
  // Lets an "await" step of the plan go on.
  void Go(const std::string& Name) const { test::WriteFileBytes(dir_ / Name, ""); }
  // Whether the plan has passed its "mark" step, polled for.
  bool Reached(const std::string& Name) const {
    return test::PollUntil([&] { return std::filesystem::exists(dir_ / Name); });
  }
  int FrameCount() const {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_ / "record")) ++n;
    return n;
  }

private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A client whose settings name the peer, with a session.
class CommTest : public ::testing::Test {
protected:
  void Connect(const TCommPeer& Peer) {
    ASSERT_GT(Peer.Port(), 0);
    WriteStoreValue("CommClient", "Host", Variant(std::string("127.0.0.1")));
    WriteStoreValue("CommClient", "Port", Variant(int32_t{Peer.Port()}));
    client.Session.Identity = "client-identity-0123456789abcdefXYZ";
    client.Session.Key = "the session key";
    client.Connect();
  }
  // The frames of a reply block with one item answering the last request.
  static std::string Reply(TCommCommand Command, const Variant& Value, const std::string& Msg = {},
                           const std::string& Data = {}, const std::string& ReplyTo = kPlaceholder) {
    TOwned<TCommBlock> b = Make<TCommBlock>();
    TCommBlockItem* item = b->CommBlocks->Add();
    item->Command = Command;
    item->ReplyTo = ReplyTo;
    item->Value = Value;
    item->Msg = Msg;
    item->DataStream->Data = Data;
    return b->Frames();
  }
  static TOwned<TCommBlock> ReadBlock(const std::string& Frame) {
    TOwned<TCommBlock> b = Make<TCommBlock>();
    TModelStream s;
    s.Data = Frame;
    b->LoadFromStream(s, false);
    return b;
  }

  test::ScopedHome home;
  TCommClient client;
};

TEST_F(CommTest, NoServerSettingNoConnection) {
  TCommClient c;
  EXPECT_THROW(c.Connect(), ETcpError);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(RemoteFileClient, nullptr);  // nothing installs one
}

// The frames of blocks whose streams stay inside, or each travel in a frame of their own.
TEST_F(CommTest, FramesByStreamSize) {
  struct Case {
    std::vector<size_t> sizes;
    int frames;
  } cases[] = {{{4096}, 1}, {{4097}, 2}, {{3000, 2000}, 3}, {{5000, 0}, 3}, {{0}, 1}};
  for (const Case& c : cases) {
    TCommPeer peer;
    peer.Start({"read " + std::to_string(c.frames)});
    Connect(peer);
    std::vector<TCommBlockItem*> items;
    TOwned<TCommBlock> block = Make<TCommBlock>();
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      TCommBlockItem* item = block->CommBlocks->Add();
      item->Command = ccoStream;
      item->DataStream->Data = std::string(c.sizes[i], static_cast<char>('a' + i));
      items.push_back(item);
    }
    block->Send(client);
    peer.Frame(c.frames - 1);  // all arrived
    EXPECT_EQ(peer.FrameCount(), c.frames);
    TOwned<TCommBlock> first = ReadBlock(peer.Frame(0));
    ASSERT_EQ(first->CommBlocks->Count(), static_cast<int>(c.sizes.size()));
    EXPECT_EQ(first->DataStreams, c.frames > 1 ? static_cast<int>(c.sizes.size()) : 0);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string& inside = first->CommBlocks->GetItem(static_cast<int>(i))->DataStream->Data;
      if (c.frames > 1) {
        EXPECT_TRUE(inside.empty());
        EXPECT_EQ(peer.Frame(static_cast<int>(i) + 1), items[i]->DataStream->Data);
      } else {
        EXPECT_EQ(inside, items[i]->DataStream->Data);
      }
      // the sender's streams are back in place
      EXPECT_EQ(items[i]->DataStream->Size(), c.sizes[i]);
    }
    client.Disconnect();
  }
}

TEST_F(CommTest, BlockCarriesTheSessionIdAndNotTheKey) {
  TCommPeer peer;
  peer.Start({"read 1"});
  Connect(peer);
  TOwned<TCommBlockItems> list = Make<TCommBlockItems>();
  list->Add();
  TCommBlockItem* item = list->Add();
  list->Add();
  item->Command = ccoMessage;
  item->Msg = "hello";
  item->Value = Variant(std::string("greeting"));
  ASSERT_TRUE(SendCommItem(client, item, false, nullptr));
  // lent to the block and back at its place
  EXPECT_EQ(list->GetItem(1), item);
  EXPECT_EQ(list->Count(), 3);

  const std::string frame = peer.Frame(0);
  TOwned<TCommBlock> block = ReadBlock(frame);
  EXPECT_EQ(block->BlockName, item->GUID);
  EXPECT_EQ(frame.find(client.Session.Key), std::string::npos);
  // python's md5, each hex digit written with characters 20 down to 5 of the identity
  auto py = test::RunCommand({"/usr/bin/python3", "-c",
                              "import hashlib,sys\n"
                              "a=sys.argv[2][4:20][::-1]\n"
                              "print(''.join(a[int(h,16)] for h in hashlib.md5(sys.argv[1].encode()).hexdigest()))",
                              client.Session.Key, client.Session.Identity});
  ASSERT_EQ(py.exitCode, 0);
  EXPECT_EQ(block->SessionID + "\n", py.output);
  ASSERT_EQ(block->CommBlocks->Count(), 1);
  EXPECT_EQ(block->CommBlocks->GetItem(0)->Msg, "hello");

  // Free Pascal's reader of component streams reads the first frame too.
  std::string text = test::PascalObjectBinaryToText(frame);
  EXPECT_EQ(text.rfind("object TCommBlock", 0), 0u) << text;
  for (std::string want : {"SessionID = '" + block->SessionID + "'", "BlockName = '" + item->GUID + "'",
                           std::string("CommBlocks = <"), std::string("Command = ccoMessage"),
                           std::string("Msg = 'hello'"), std::string("Value = 'greeting'"), std::string("DataStream = {"),
                           std::string("DataStreams = 0")})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

  // An identity too short for an alphabet is refused before anything is sent.
  client.Session.Identity = "short identity";
  EXPECT_THROW(SendCommItem(client, item, false, nullptr), EMD5Error);
  EXPECT_EQ(list->GetItem(1), item);
}

TEST_F(CommTest, RemoteFilesThroughReplies) {
  const std::string file(6000, 'f');
  TCommPeer peer;
  peer.Start({"read 1", "reply " + peer.File("load", Reply(ccoReply, Variant(true), "", file)),
              "read 2", "reply " + peer.File("yes", Reply(ccoReply, Variant(true))),
              "read 2", "reply " + peer.File("no", Reply(ccoReply, Variant(std::string("True")))),
              "read 1", "reply " + peer.File("fails", Reply(ccoException, Variant::Null(), "No such file"))});
  Connect(peer);
  TRemoteFileClient remote(&client);
  std::stringstream loaded;
  ASSERT_TRUE(RemoteLoadFileStream(&remote, "/pictures/a.jpg", loaded));
  EXPECT_EQ(loaded.str(), file);
  TOwned<TCommBlock> request = ReadBlock(peer.Frame(0));
  ASSERT_EQ(request->CommBlocks->Count(), 1);
  EXPECT_EQ(request->CommBlocks->GetItem(0)->Command, ccoRequest);
  EXPECT_EQ(request->CommBlocks->GetItem(0)->Value.AsString(), "LoadFileStream");
  EXPECT_EQ(request->CommBlocks->GetItem(0)->Msg, "/pictures/a.jpg");

  std::stringstream picture(std::string(5000, 'p'));
  EXPECT_TRUE(RemoteSaveFileStream(&remote, "/pictures/b.jpg", picture));
  EXPECT_EQ(peer.Frame(2), std::string(5000, 'p'));
  EXPECT_EQ(picture.str(), std::string(5000, 'p'));  // the caller's stream is its own again
  EXPECT_FALSE(RemoteSaveFileStream(&remote, "/pictures/b.jpg", picture));  // only the Boolean true counts
  std::stringstream none;
  try {
    RemoteLoadFileStream(&remote, "/missing", none);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file");
  }
  EXPECT_FALSE(RemoteLoadFileStream(nullptr, "/x", none));
}

TEST_F(CommTest, NoTimeToWait) {
  TCommPeer peer;
  // The second request is answered only after a long pause: a client that
  // waited for it would take that answer.
  peer.Start({"read 1", "read 1", "sleep 10000", "reply " + peer.File("later", Reply(ccoReply, Variant(int32_t{8})))});
  Connect(peer);
  client.ReadTimeout = -1;
  // The reply came before the wait (handed to the client as its receiving
  // side hands each block read): it is taken.
  TOwned<TCommBlockItem> item = Make<TCommBlockItem>();
  item->Command = ccoRequest;
  client.ExpectReply(item->GUID);
  ASSERT_TRUE(SendCommItem(client, item.get(), false, nullptr));
  {
    TOwned<TCommBlock> answer = Make<TCommBlock>();
    TCommBlockItem* answered = answer->CommBlocks->Add();
    answered->Command = ccoReply;
    answered->ReplyTo = item->GUID;
    answered->Value = Variant(int32_t{7});
    client.ReceiveBlock(*answer);
  }
  TOwned<TCommBlockItem> reply = Make<TCommBlockItem>();
  EXPECT_TRUE(WaitForReply(client, reply.get()));
  EXPECT_EQ(reply->Value.AsInteger(), 7);
  // None in yet: given up at once.
  try {
    SendCommand(client, ccoRequest, Variant(1), "", "", nullptr, true, reply.get());
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Time out waiting for response.");
  }
  EXPECT_EQ(reply->Value.AsInteger(), 7);
}

// A reply after its request gave up is dropped; the next request gets its own.
TEST_F(CommTest, LateReplyIsDropped) {
  TCommPeer peer;
  peer.Start({"read 1", "await gave-up", "reply " + peer.File("late", Reply(ccoReply, Variant(std::string("late")))),
              "mark late-sent", "read 1",
              "reply " + peer.File("second", Reply(ccoReply, Variant(std::string("second"))))});
  Connect(peer);
  client.ReadTimeout = 200;
  {
    Variant result;
    EXPECT_THROW(RequestValue(client, Variant(1), "first", "", nullptr, result), std::runtime_error);
    EXPECT_TRUE(result.IsNull());
  }  // the reply item of the first request is gone now
  peer.Go("gave-up");
  ASSERT_TRUE(peer.Reached("late-sent"));
  client.ReadTimeout = 30000;
  Variant result;
  RequestValue(client, Variant(2), "second", "", nullptr, result);
  EXPECT_EQ(result.AsString(), "second");
}

// A reply naming another request is not taken.
TEST_F(CommTest, ReplyToAnotherRequestIsNotTaken) {
  TCommPeer peer;
  peer.Start({"read 1",
              "send " + peer.File("other", Reply(ccoReply, Variant(std::string("other")), "", "", std::string(32, '0'))),
              "reply " + peer.File("right", Reply(ccoReply, Variant(std::string("right"))))});
  Connect(peer);
  Variant result;
  RequestValue(client, Variant(1), "", "", nullptr, result);
  EXPECT_EQ(result.AsString(), "right");
}

// Peers that break the rules end the connection; the waiting request hears
// why at once, and only a silent peer makes it wait the time out.
TEST_F(CommTest, MisbehavingPeers) {
  std::string tooManyStreams;
  {
    TOwned<TCommBlock> b = Make<TCommBlock>();
    b->CommBlocks->Add()->ReplyTo = kPlaceholder;
    b->DataStreams = 2;
    TModelStream s;
    b->SaveToStream(s, false);
    tooManyStreams = LengthPrefixed(s.Data);
  }
  struct Case {
    std::string name, bytes, error;
    bool close;
  } cases[] = {
      {"huge", std::string("\xFF\xFF\xFF\xFF", 4), "over the limit", false},
      {"cut", std::string("\x00\x00\x00\x64", 4) + "0123456789", "Connection closed by the peer", true},
      {"streams", tooManyStreams, "2 data streams for 1 items", false},
      {"garbage", LengthPrefixed("not a model"), "Invalid comm block", false},
      {"silent", "", "Time out waiting for response.", false},
  };
  for (const Case& c : cases) {
    TCommPeer peer;
    std::vector<std::string> plan = {"read 1"};
    if (!c.bytes.empty()) plan.push_back("send " + peer.File("bytes", c.bytes));
    if (c.close) plan.push_back("close");
    peer.Start(plan);
    Connect(peer);
    // An hour: a request that waited it out instead of hearing the error would
    // stop the suite.
    client.ReadTimeout = c.name == "silent" ? 300 : 3600 * 1000;
    Variant result;
    try {
      RequestValue(client, Variant(1), "", "", nullptr, result);
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
    client.Disconnect();
  }
}

}  // namespace
}  // namespace trovisk
