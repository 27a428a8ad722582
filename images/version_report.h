// The version report (/PRV): reads every firmware and boot-code region of the adapter's flash and
// prints one line for each image it recognises. Erased or foreign regions stay silent (a debug line
// at level 99 tells why); nothing is written.
#pragma once

#include <cstdint>

void PrintRiscFwVersion(unsigned short region);
void PrintPepFwVersion(unsigned short region, unsigned int signature);
void PrintPciBinaryImageVersion(unsigned short region);

void PrintFirmwareVersions(); // /PRV
