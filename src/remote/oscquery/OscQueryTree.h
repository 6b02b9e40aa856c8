#pragma once

#include <string>
#include <string_view>

#include "model/TreeDocument.h"

// The "/dendrix" address space as the OSCQuery proposal describes an OSC
// address space in JSON: a container node for each level of the addresses,
// a node for each value of the table of values (TreeValues; ACCESS 3, or 1
// for a value that is only read, its TYPE as the answers carry it, a list's
// as long as it is now, VALUE, RANGE, DESCRIPTION and UNIT where it has
// them) and for each action (DendrixActions; ACCESS 2). Everything comes
// from those two tables. Values that cannot be read in this program (the
// desktop program's own, elsewhere) are left out.

// What HOST_INFO tells of the host: its name, where its OSC messages go
// (OSC_IP, OSC_PORT, over UDP) and where its WebSocket is (WS_IP, WS_PORT).
// An empty address is left out: the client uses the address it asked.
struct OscQueryHost {
  std::string name;
  std::string oscAddress;
  int oscPort = 0;
  std::string wsAddress;
  int wsPort = 0;
};

// An answer to an HTTP request: its status and, for 200, a JSON object.
struct OscQueryAnswer {
  int status = 200;
  std::string json;
};

// The answer to GET path?query (query empty when the URL has none): the node
// at path (a trailing slash or not) with everything below it; with a query, the one attribute it names
// ({} when the node has none, 204 for the VALUE of a node without one, and
// HOST_INFO whatever the path). An unknown path is 404, a query that names
// no attribute this server has is 400. The JSON is valid for any value.
OscQueryAnswer AnswerOscQuery(const CTreeDocument& document, const OscQueryHost& host, std::string_view path,
                              std::string_view query);

