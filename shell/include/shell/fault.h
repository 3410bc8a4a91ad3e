// Faults: broken invariants. They end the task (or, on the main thread, the program) and are never
// turned into an answer to the page.
#pragma once
#include <stdexcept>
#include <string>

namespace shell {

class Fault : public std::logic_error {
public:
  explicit Fault(const std::string& what) : std::logic_error(what) {}
};

}  // namespace shell
