// What a command declares itself with: the parser it adds to and the action it leaves set.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace zelvora {

// What the parsed command line asks for; it returns the exit status. A command's callback sets
// it, so only the command given is carried out, and only once the whole line has parsed.
using CommandAction = std::function<int()>;

} // namespace zelvora
