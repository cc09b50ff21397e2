#pragma once

namespace velmora {

// Registers the icon and the initial picture. They live in a static library,
// whose resource initialiser the linker would otherwise drop.
void LoadShellResources();

}  // namespace velmora
