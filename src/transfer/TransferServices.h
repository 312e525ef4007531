#pragma once

// Installs the transfer layer's implementations of the core's interfaces:
// the publishing server, the deletion of Spaces on their servers and the
// factory of each Space's transfer tasks. Called at start-up, before the
// Space manager makes its first task set.
void installTransferServices();
