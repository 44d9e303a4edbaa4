#pragma once
// Start-up of the serial layer, in its fixed order: the port table with the
// NullDriver and the exit handler that closes every open port, then the UART
// driver filling the operation table, then the tick timer.
void SerialLayerInit();

// Tests: a fresh serial layer (empty table, UART driver installed, its COM
// defaults and entries as at start-up) without installing another exit
// handler. Ports still open are forgotten, so close them first.
void SerialLayerReset();
