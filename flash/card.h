// Cards. The functions (ports) in one PCI slot, the "slt" field of their synopsis, share one
// flash and are one card: a CNA card lists an FC and an FCoE function for each of its ports. What
// a run learns or does on a card is kept in that card's record, so that the next card of the run
// starts afresh: the base MAC read from its board configuration, the flash-wide commands that ran
// on it, the files its saves wrote and the addresses written to its ports.
#pragma once

#include "flash/adapter.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

// A port named in messages: its index in the adapter list and its port number.
struct SPortRef {
    int index = 0;
    int port = 0;
};

struct CCard {
    uint8_t slot = 0;
    // Flash-wide commands that ran on the card, by their position on the command line.
    std::set<int> flashWideRun;
    // Files written by saves on the card, by SaveNameKey.
    std::set<std::string> savedNames;
    // MAC entry 0 of the card's CNA board configuration, as stored, once read.
    bool hasBoardMac = false;
    unsigned char boardMac[6] = {};
    // Addresses (upper-case hex text) written to the card's ports, with the port that got each.
    std::map<std::string, SPortRef> addresses;
};

// The card of a port; the record is made on first use.
CCard& CardOf(const CPciAdapter& port);
// Every card met so far in this run, by slot.
const std::map<uint8_t, CCard>& Cards();
// Forgets every card (for callers that run several runs in one process).
void ForgetCards();

SPortRef PortRefOf(const CPciAdapter& port);

// The key of a file name in the records of saved files: the absolute, normalised path, so that
// "d.bin" and "./d.bin" are one file.
std::string SaveNameKey(const std::string& name);
// The slot of the card whose saves wrote the file, or -1.
int SavedByCard(const std::string& name);
