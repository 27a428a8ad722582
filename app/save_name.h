// The file a save goes to in a run over several cards and functions. A run never writes one file
// twice: a name an earlier save of the run wrote is kept, and the later save gets a name of its
// own. The choice depends only on the request and on which card wrote which name, so it can be
// made for every card before any of them runs.
//
//   name taken by      the save goes to
//   nobody             the name itself
//   the same card      a per-port save without the port suffix yet: the name with it, "nv.dat.2"
//                      (another port of the card wrote "nv.dat"); else a name of its own, which
//                      is dropped after the save when it holds the bytes of the earlier file
//   another card       a name of its own
//
// A name of its own inserts "-P" (P the list position of the port) before the extension of the
// given name, so the extension stays last: "d.bin" at position 2 becomes "d-2.bin", and with the
// port suffix "d-2.bin.1". When that is taken too, "-P-2" to "-P-9" are tried.
#pragma once

#include <functional>
#include <string>

enum class ESaveName {
    Given,      // the name as the command would use it
    PortSuffix, // the port suffix added: another port of the card wrote the plain name
    OwnName,    // another card wrote the name
    Repeat,     // the card wrote the name: keep the own name only when its bytes differ
    NoName,     // every name tried is taken
};

struct SSaveRequest {
    std::string given; // the parameter, without a port suffix
    bool suffixed;     // the name takes the port suffix ".N" anyway
    bool canSuffix;    // a per-port save: it takes the suffix when its card wrote the plain name
    int port;          // port number (the suffix is port + 1)
    int card;          // the card's slot
    int position;      // position of the port in the adapter list
};

struct SSaveName {
    ESaveName how = ESaveName::Given;
    std::string name;    // the file to write
    std::string earlier; // the name the run wrote before (all but Given)
};

// takenBy(name): the slot of the card whose save wrote name in this run, or -1.
SSaveName ChooseSaveName(const SSaveRequest& request, const std::function<int(const std::string&)>& takenBy);

// "dir/d.bin" with tag "-2" -> "dir/d-2.bin"; a name without an extension gets the tag at its end.
std::string InsertBeforeExtension(const std::string& name, const std::string& tag);
