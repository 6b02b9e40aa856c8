#include "remote/OscListener.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "gl/RepaintBatch.h"
#include "remote/DendrixNamespace.h"
#include "remote/OscChecks.h"
#include "remote/PrintableText.h"
#include "remote/RemoteCommands.h"

namespace {

using Arguments = osc::ReceivedMessageArgumentStream;

bool Equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A number in the default form of a fresh stream: decimal integers, and
// general notation with six significant digits for floating point.
template <typename T>
std::string Number(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Writes one whole line and flushes it, so that each line is out as soon as
// its message is handled.
void WriteLine(const std::string& line) { std::cout << line + '\n' << std::flush; }

// "/lsystem" sub-commands, matched in this order. Each reads all of its
// arguments and checks that none is left before it reaches the facade
// (RemoteCommands.h), so a bad argument changes nothing.
struct SubCommand {
  const char* name;
  void (*run)(Arguments& args);
};

constexpr SubCommand kSubCommands[] = {
    {"setdefoult",
     [](Arguments& args) {
       args >> osc::EndMessage;
       lsystem::SetDefault();
     }},
    {"sethangleparameter",
     [](Arguments& args) {
       osc::int32 index;
       bool active;
       float lengthRatio, widthRatio, x, y, z;
       args >> index >> active >> lengthRatio >> widthRatio >> x >> y >> z >> osc::EndMessage;
       lsystem::SetHandleParameter(index, active, lengthRatio, widthRatio, x, y, z);
     }},
    {"sethandlerotation",
     [](Arguments& args) {
       osc::int32 index;
       float x, y, z;
       args >> index >> x >> y >> z >> osc::EndMessage;
       lsystem::SetHandleRotation(index, x, y, z);
     }},
    {"multhandlerotation",
     [](Arguments& args) {
       osc::int32 index;
       float x, y, z;
       args >> index >> x >> y >> z >> osc::EndMessage;
       lsystem::MultHandleRotation(index, x, y, z);
     }},
    {"sethandlewidthratio",
     [](Arguments& args) {
       osc::int32 index;
       float ratio;
       args >> index >> ratio >> osc::EndMessage;
       lsystem::SetHandleWidthRatio(index, ratio);
     }},
    // Sets the width ratio, not the length ratio: this name has always done
    // what "sethandlewidthratio" does, and senders rely on that.
    {"sethandlelengthratio",
     [](Arguments& args) {
       osc::int32 index;
       float ratio;
       args >> index >> ratio >> osc::EndMessage;
       lsystem::SetHandleWidthRatio(index, ratio);
     }},
    {"sethandleisactive",
     [](Arguments& args) {
       osc::int32 index;
       bool active;
       args >> index >> active >> osc::EndMessage;
       lsystem::SetHandleIsActive(index, active);
     }},
    {"initlsystem",
     [](Arguments& args) {
       float x, y, z;
       args >> x >> y >> z >> osc::EndMessage;
       lsystem::InitLSystem(x, y, z);
     }},
    {"drawlsystem",
     [](Arguments& args) {
       float x, y, z;
       args >> x >> y >> z >> osc::EndMessage;
       lsystem::DrawLSystem(x, y, z);
     }},
    {"turnon",
     [](Arguments& args) {
       args >> osc::EndMessage;
       lsystem::TurnOn();
     }},
    {"turnoff",
     [](Arguments& args) {
       args >> osc::EndMessage;
       lsystem::TurnOff();
     }},
    {"eyepointinit",
     [](Arguments& args) {
       args >> osc::EndMessage;
       lsystem::EyePointInit();
     }},
    {"eyerotation",
     [](Arguments& args) {
       osc::int32 dx, dy;
       args >> dx >> dy >> osc::EndMessage;
       lsystem::EyeRotation(dx, dy);
     }},
};

// Diagnostic addresses: each decodes its argument and returns what follows
// "received '<address>' message" on its line.
struct Diagnostic {
  const char* address;
  std::string (*read)(Arguments& args);
};

// The tail of a line that shows a value.
std::string Shows(const std::string& value) { return ": " + value; }
std::string ShowsQuoted(const std::string& value) { return ": '" + value + "'"; }

template <typename T>
std::string ReadNumber(Arguments& args) {
  T value;
  args >> value >> osc::EndMessage;
  return Shows(Number(value));
}

constexpr Diagnostic kDiagnostics[] = {
    {"/no_arguments",
     [](Arguments& args) {
       args >> osc::EndMessage;
       return std::string();
     }},
    {"/a_bool",
     [](Arguments& args) {
       bool value;
       args >> value >> osc::EndMessage;
       return Shows(value ? "1" : "0");
     }},
    {"/nil", [](Arguments&) { return std::string(); }},
    {"/inf", [](Arguments&) { return std::string(); }},
    {"/an_int", ReadNumber<osc::int32>},
    {"/a_float",
     [](Arguments& args) {
       float value;
       args >> value >> osc::EndMessage;
       return Shows(Number(static_cast<double>(value)));
     }},
    {"/a_char",
     [](Arguments& args) {
       char value;
       args >> value >> osc::EndMessage;
       const char text[2] = {value, '\0'};
       return ShowsQuoted(PrintableText(text));
     }},
    {"/an_rgba_color",
     [](Arguments& args) {
       osc::RgbaColor value;
       args >> value >> osc::EndMessage;
       return Shows(Number(value.value));
     }},
    {"/a_midi_message",
     [](Arguments& args) {
       osc::MidiMessage value;
       args >> value >> osc::EndMessage;
       return Shows(Number(value.value));
     }},
    {"/an_int64", ReadNumber<osc::int64>},
    {"/a_time_tag",
     [](Arguments& args) {
       osc::TimeTag value;
       args >> value >> osc::EndMessage;
       return Shows(Number(value.value));
     }},
    {"/a_double", ReadNumber<double>},
    {"/a_string",
     [](Arguments& args) {
       const char* value;
       args >> value >> osc::EndMessage;
       return ShowsQuoted(PrintableText(value));
     }},
    {"/a_symbol",
     [](Arguments& args) {
       osc::Symbol value;
       args >> value >> osc::EndMessage;
       return ShowsQuoted(PrintableText(value.value));
     }},
    {"/a_blob",
     [](Arguments& args) {
       osc::Blob value;
       args >> value >> osc::EndMessage;
       return std::string();
     }},
};

// Opens what source (a packet or a bundle element) holds, after the checks
// that oscpack leaves out, and processes it: a bundle when it begins with
// '#', a message otherwise.
template <typename Source>
void OpenAndProcess(COscListener& listener, const Source& source, const char* contents, int size) {
  if (size > 0 && contents[0] == '#') {
    CheckBundleBeforeOpening(contents, size);
    listener.ProcessBundle(osc::ReceivedBundle(source));
  } else {
    CheckMessageBeforeOpening(contents, size);
    listener.ProcessMessage(osc::ReceivedMessage(source));
  }
}

}  // namespace

COscListener::~COscListener() { Close(); }

void COscListener::ProcessPacket(const char* data, int size) {
  // However many commands one datagram carries, it repaints once; what the
  // elements before a fault changed shows too.
  const CRepaintBatch batch;
  const osc::ReceivedPacket packet(data, size);  // rejects sizes that are no packet's
  OpenAndProcess(*this, packet, data, size);
}

void COscListener::ProcessBundle(const osc::ReceivedBundle& bundle) {
  for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
    OpenAndProcess(*this, *element, element->Contents(), element->Size());
  }
}

void COscListener::ProcessMessage(const osc::ReceivedMessage& message) {
  const char* address = message.AddressPattern();
  try {
    if (IsDendrixAddress(address)) {
      ProcessDendrixMessage(message, received);
      return;
    }
    Arguments args = message.ArgumentStream();
    if (Equal(address, "/lsystem")) {
      const char* name;
      args >> name;
      for (const SubCommand& command : kSubCommands) {
        if (Equal(name, command.name)) {
          command.run(args);
          return;
        }
      }
      return;  // an unknown sub-command is ignored
    }
    for (const Diagnostic& diagnostic : kDiagnostics) {
      if (Equal(address, diagnostic.address)) {
        const std::string tail = diagnostic.read(args);
        WriteLine(std::string("received '") + diagnostic.address + "' message" + tail);
        return;
      }
    }
    WriteLine("unrecognised address pattern: " + PrintableText(address));
  } catch (const osc::Exception& e) {
    WriteLine("error while parsing message: " + PrintableText(address) + ": " + e.what());
  }
}

void COscListener::Close() {
  transport.reset();
  ClearDendrixSubscribers();  // nothing can reach them any more
}
