#include "cli/run_driver.hpp"

int main() { return zelvora::runDriver(); }
