// Discovery ports of a process's own, for tests that run side by side.
#pragma once

namespace world_standin {

/// Gives this process discovery ports of its own, shared only with the
/// processes it starts (both the IGN_ and the GZ_ variables: older and newer
/// transport releases read one or the other). Parallel tests then no longer
/// flood one another's discovery, which on a busy machine drops the
/// announcements a test waits for. Must run before the process creates its
/// first transport node.
void useOwnDiscoveryPorts();

}  // namespace world_standin
