// Writes the seed corpora of the fuzz targets into DIR/osc_listener (one
// packet a file), DIR/osc_script (one script a file), DIR/tree_file (one
// tree file a file) and DIR/oscquery (what one client sends on a
// connection: HTTP requests, a WebSocket handshake and frames): every "/lsystem" sub-command, the "/dendrix" address
// space's kinds of message, every diagnostic address,
// nested bundles, and the argument errors and malformed packets the listener
// must report or reject; valid tree files and each fault the reader refuses.
//
//   dendrix-fuzz-corpus fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include "support/TreeFileCases.h"
#include "support/OscPackets.h"

namespace {

// Opens the file in binary mode so the bytes land unchanged, and writes the whole packet at once.
// If the file cannot be opened, the write does nothing and good() is false, so a failed open and a
// failed write both give the same message. Returns false so the caller can stop.
bool Write(const std::filesystem::path& path, const Packet& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out.good()) return true;
  std::cerr << "dendrix-fuzz-corpus: cannot write " << path << "\n";
  return false;
}

// Each seed's name becomes its file name plus ".osc". A name used twice would overwrite the
// earlier seed's file, so every name must be unique.
bool WritePackets(const std::filesystem::path& dir) {
  const char blob[] = {1, 2, 3, 4, 5};
  // A short stroke built once and used twice: alone as "bundle-stroke", and again inside
  // "bundle-nested". It initialises the system, draws two points, then turns the eye.
  const Packet stroke = Bundle({Command("initlsystem", 0.0f, 0.0f, 0.0f), Command("drawlsystem", 0.0f, 1.0f, 0.0f),
                                Command("drawlsystem", 0.3f, 1.0f, 0.0f),
                                Command("eyerotation", 20, -10)});
  // Wraps a single "turnon" message in a bundle 30 times. At level 0 it becomes Bundle({turnon}),
  // and after the loop the message lies 30 bundles deep. This tests how deeply the listener can
  // nest bundles.
  Packet deep = Command("turnon");
  for (int level = 0; level < 30; ++level) deep = Bundle({deep});
  // An unnamed struct holding seeds that mix well-formed messages, argument errors and raw
  // malformed bytes. Each Packet is built eagerly, when the array is initialised.
  const struct {
    const char* name;
    Packet bytes;
  } seeds[] = {
      {"setdefoult", Command("setdefoult")},
      {"sethangleparameter", Command("sethangleparameter", 1, true, 1.5f, 1.0f, 0.0f, 0.0f, 0.0f)},
      {"sethandlerotation", Command("sethandlerotation", 2, 0.5f, 0.25f, -0.5f)},
      {"multhandlerotation", Command("multhandlerotation", 3, 0.1f, 0.2f, 0.3f)},
      {"sethandlewidthratio", Command("sethandlewidthratio", 2, 0.5f)},
      {"sethandlelengthratio", Command("sethandlelengthratio", 0, 1.2f)},
      {"sethandleisactive", Command("sethandleisactive", 1, false)},
      {"initlsystem", Command("initlsystem", 0.0f, 0.8f, 0.0f)},
      {"drawlsystem", Command("drawlsystem", 0.0f, 1.0f, 0.0f)},
      {"turnon", Command("turnon")},
      {"turnoff", Command("turnoff")},
      {"eyepointinit", Command("eyepointinit")},
      {"eyerotation", Command("eyerotation", 20, -10)},
      {"unknown-subcommand", Command("setdefaalt", 1, 2.0f)},
      {"no_arguments", Message("/no_arguments")},
      {"a_bool", Message("/a_bool", true)},
      {"nil", Message("/nil", osc::OscNil)},
      {"inf", Message("/inf", osc::Infinitum)},
      {"an_int", Message("/an_int", -7)},
      {"a_float", Message("/a_float", 0.25f)},
      {"a_char", Message("/a_char", 'x')},
      {"an_rgba_color", Message("/an_rgba_color", osc::RgbaColor(0x11223344u))},
      {"a_midi_message", Message("/a_midi_message", osc::MidiMessage(0x90407f00u))},
      {"an_int64", Message("/an_int64", static_cast<osc::int64>(-1234567890123LL))},
      {"a_time_tag", Message("/a_time_tag", osc::TimeTag(0x0123456789abcdefULL))},
      {"a_double", Message("/a_double", 3.5)},
      {"a_string", Message("/a_string", "two words")},
      {"a_symbol", Message("/a_symbol", osc::Symbol("sym"))},
      {"a_blob", Message("/a_blob", osc::Blob(blob, sizeof blob))},
      {"unrecognised", Message("/lsystemx", "turnon")},
      {"missing-argument", Message("/lsystem")},
      {"wrong-argument-type", Command("sethandlewidthratio", 2.0f, 0.5f)},
      {"too-many-arguments", Command("turnon", 1)},
      {"bundle-stroke", stroke},
      {"bundle-nested", Bundle({Command("turnoff"), Bundle({stroke, Bundle({Message("/a_bool", false)})}),
                                Command("turnon")})},
      {"bundle-future", Bundle({Command("eyepointinit")}, 0xffffffff00000000ULL)},
      {"bundle-malformed-element",
       Bundle({Command("turnoff"), Bytes("/lsystem\0\0\0\0xs\0\0"), Command("turnon")})},
      {"bundle-empty", Bundle({})},
      {"bundle-deep", deep},
      {"message-without-type-tags", Bytes("/nil\0\0\0\0")},
      {"dendrix-query", Message("/dendrix/handle/2/rotation")},
      {"dendrix-lenient", Bundle({Message("/dendrix/handle/0/length", osc::int32(1)),
                                  Message("/dendrix/handle/1/active", 0.0), Message("/dendrix/colour/bark", 0.5f,
                                                                                    static_cast<osc::int64>(1), 0.25)})},
      {"dendrix-pattern", Message("/dendrix/handle/{0,2}/[a-z]*", false)},
      {"dendrix-actions", Bundle({Message("/dendrix/stroke/start", 0.0f, -0.1f, 0.0f),
                                  Message("/dendrix/stroke/grow", osc::int32(0), 1.0, 0.0f),
                                  Message("/dendrix/eye/rotate", 3.0f, osc::int32(-2)),
                                  Message("/dendrix/view/frame"), Message("/dendrix/undo")})},
      {"dendrix-state-subscribe", Bundle({Message("/dendrix/state"), Message("/dendrix/subscribe", osc::int32(9001)),
                                          Message("/dendrix/render/tree", true),
                                          Message("/dendrix/unsubscribe")})},
      {"dendrix-error", Message("/dendrix/handle/0/width", 7.0f)},
      {"dendrix-whole", Bundle({Message("/dendrix/variation/seed", osc::int64(4294967295)),
                                Message("/dendrix/variation/seed", 2.5), Message("/dendrix/variation/seed"),
                                Message("/dendrix/view/rotating", true)})},
      {"empty", Packet()},
  };
  // Stops at the first failed write. Files already written stay on disk, so the directory may hold
  // only part of the corpus.
  for (const auto& seed : seeds) {
    if (!Write(dir / (std::string(seed.name) + ".osc"), seed.bytes)) return false;
  }
  return true;
}

// Seeds for the script target, written as text and saved as ".txt". Each line holds an address,
// optional type tags, then values. Between them, the seeds cover comment lines, a trailing
// comment, a '#' inside quotes, escapes and blank lines. The last group exercises the parser's
// errors: an unclosed quote, an unknown tag, too few values, and values out of range.
bool WriteScripts(const std::filesystem::path& dir) {
  const struct {
    const char* name;
    const char* text;
  } seeds[] = {
      {"subcommands",
       "# every sub-command once\n"
       "/lsystem s setdefoult\n"
       "/lsystem siTfffff sethangleparameter 1 1.5 1.0 0 0 0\n"
       "/lsystem sifff sethandlerotation 2 0.5 0.25 -0.5\n"
       "/lsystem sifff multhandlerotation 3 0.1 0.2 0.3\n"
       "/lsystem sif sethandlewidthratio 2 0.5\n"
       "/lsystem sif sethandlelengthratio 0 1.2\n"
       "/lsystem siF sethandleisactive 1\n"
       "/lsystem sfff initlsystem 0 0.8 0\n"
       "/lsystem sfff drawlsystem 0 1 0\n"
       "/lsystem s turnon\n"
       "/lsystem s turnoff\n"
       "/lsystem s eyepointinit\n"
       "/lsystem sii eyerotation 20 -10      # turn the eye\n"},
      {"diagnostics",
       "/no_arguments\n"
       "/a_bool T\n"
       "/nil N\n"
       "/inf ,I\n"
       "/an_int i -7\n"
       "/a_float f 2.5e-3\n"
       "/a_char c x\n"
       "/an_rgba_color r 0x11223344\n"
       "/a_midi_message m 2420211456\n"
       "/an_int64 h -1234567890123\n"
       "/a_time_tag t 0x0123456789abcdef\n"
       "/a_double d 3.5\n"
       "/a_string s \"two words, \\\"quoted\\\" \\\\ and # no comment\"\n"
       "/a_symbol S sym\n"
       "/a_blob b 0102030405\n"
       "\n"
       "   # an indented comment\n"},
      {"mixed-types", "/mixed ,ihfdsScrmtbTFNI 1 2 3 4 s S c 5 6 7 ff\n"},
      {"unclosed-quote", "/a_string s \"open\n"},
      {"bad-escape", "/a_string s \"\\n\"\n"},
      {"quote-not-ending-word", "/a_string s \"a\"b\n"},
      {"not-an-address", "lsystem s turnon\n"},
      {"unknown-tag", "/x q 1\n"},
      {"value-count", "/lsystem sii eyerotation 20\n"},
      {"bad-values", "/an_int i 2147483648\n/a_char c xy\n/a_blob b 0g\n/an_rgba_color r 0x100000000\n"},
  };
  for (const auto& seed : seeds) {
    // Copies the C string into a std::string so its bytes, without the terminating null, can build
    // the Packet from an iterator range.
    const std::string text = seed.text;
    if (!Write(dir / (std::string(seed.name) + ".txt"), Packet(text.begin(), text.end()))) return false;
  }
  return true;
}

// Valid cases come first, then malformed ones. The malformed ones are moved in to avoid copying
// their text. Both sets share one directory, so their names must not collide.
bool WriteTreeFiles(const std::filesystem::path& dir) {
  std::vector<TreeFileCase> cases = ValidTreeFiles();
  for (TreeFileCase& c : MalformedTreeFiles()) cases.push_back(std::move(c));
  for (const TreeFileCase& c : cases) {
    if (!Write(dir / (std::string(c.name) + ".dendrix"), Packet(c.text.begin(), c.text.end()))) return false;
  }
  return true;
}

// A WebSocket frame as a client sends it: final, masked (with a fixed key,
// so that the seeds stay the same), a payload under 126 bytes.
std::string ClientFrame(int opcode, const std::string& payload) {
  // A fixed masking key keeps every generated seed byte-for-byte the same on each run.
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  // The first byte is the final-fragment bit 0x80 OR'd with the opcode. The second is the mask bit
  // 0x80 OR'd with the 7-bit payload length. For example, a ping (opcode 0x9) carrying "ping"
  // starts with 0x89, 0x84. A payload of 126 bytes or more would not fit in these 7 bits, which is
  // why the payload must stay short.
  std::string frame = {static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
  frame.append(key, 4);
  // Masks each payload byte with key byte i % 4, so byte 5 of the payload is XOR'd with key[1].
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

// Seeds for the OSCQuery target, saved as ".http". A seed may chain several requests on one
// connection, or a handshake followed by frames, because each file stands for everything one
// client sends.
bool WriteOscQueryRequests(const std::filesystem::path& dir) {
  // A complete WebSocket upgrade request. After it, the server is expected to switch protocols, so
  // the frames that follow are read as WebSocket traffic.
  const std::string upgrade =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // A text-frame command asking to listen to one value. The "listen-ignore" seed later ignores
  // that same path again.
  const std::string listen = R"({"COMMAND":"LISTEN","DATA":"/dendrix/handle/0/length"})";
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"root", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
      {"host-info", "GET /?HOST_INFO HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
      {"attributes",
       "GET /dendrix/handle/0/length?VALUE HTTP/1.1\r\nHost: a\r\n\r\n"
       "GET /dendrix/variation/seed?RANGE HTTP/1.1\r\nHost: a\r\n\r\n"
       "GET /dendrix/eye/reset?VALUE HTTP/1.1\r\nHost: a\r\n\r\n"
       "GET /nowhere?NOPE HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"head", "HEAD /dendrix HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"post", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody"},
      {"chunked", "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"},
      {"http-1.0", "GET /dendrix/colour HTTP/1.0\r\n\r\n"},
      {"listen", upgrade + ClientFrame(0x1, listen)},
      {"listen-ignore", upgrade + ClientFrame(0x1, listen) +
                            ClientFrame(0x1, R"({"COMMAND":"LISTEN","DATA":"/dendrix/colour/bark"})") +
                            ClientFrame(0x1, R"({"COMMAND":"IGNORE","DATA":"/dendrix/handle/0/length"})") +
                            ClientFrame(0x9, "ping") + ClientFrame(0x2, "binary")},
      {"listen-close", upgrade + ClientFrame(0x1, listen) + ClientFrame(0x8, "\x03\xe8")},
  };
  // Writes each seed's bytes as they are, with no trailing terminator. Like the other writers, it
  // stops at the first failure.
  for (const auto& seed : seeds) {
    if (!Write(dir / (std::string(seed.name) + ".http"), Packet(seed.bytes.begin(), seed.bytes.end()))) return false;
  }
  return true;
}

}  // namespace

// Exits with 2 on a usage error, 1 when a directory or file cannot be made, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dendrix-fuzz-corpus DIR\n"
                 "Writes the seed corpora of the fuzz targets into DIR/osc_listener, DIR/osc_script,\n"
                 "DIR/tree_file and DIR/oscquery.\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::error_code error;
  // create_directories succeeds on a directory that already exists, so the program can be run
  // again over an old corpus. Because the error_code overload is used, a failure is reported
  // through error instead of throwing.
  for (const char* target : {"osc_listener", "osc_script", "tree_file", "oscquery"}) {
    std::filesystem::create_directories(root / target, error);
    if (error) {
      std::cerr << "dendrix-fuzz-corpus: cannot create " << (root / target) << ": " << error.message()
                << "\n";
      return 1;
    }
  }
  // The && short-circuits, so the first corpus that fails skips all the later ones, and the
  // process exits with 1.
  return WritePackets(root / "osc_listener") && WriteScripts(root / "osc_script") &&
                 WriteTreeFiles(root / "tree_file") && WriteOscQueryRequests(root / "oscquery")
             ? 0
             : 1;
}
