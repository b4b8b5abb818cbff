// Every recorder driver family the program has, announced to the device
// manager in one place: the program and every test that stands for it call
// RegisterAllDrivers(), so a drive meets the same driver in both.
#pragma once

// Registers each family's creators with ScsiManager (again after ClearDrivers).
void RegisterAllDrivers();
