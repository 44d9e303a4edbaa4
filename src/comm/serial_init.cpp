// Start-up of the serial layer.
#include "comm/serial_init.h"

#include "comm/port_table.h"
#include "comm/tick_timer.h"
#include "comm/uart_driver.h"
#include "platform/host/exit.h"

void SerialLayerInit() {
    PortTableInit();
    platform::AddExitHandler(PortExitHandler);
    // Has to follow PortTableInit, which puts the NullDriver into the operation table and would
    // undo the UART driver's entry.
    UartDriverInit();
    TickTimerInit();
}

void SerialLayerReset() {
    PortTableInit();
    UartDriverInit();
    TickTimerInit();
}
