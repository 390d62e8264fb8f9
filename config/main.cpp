// tovikcfg: the configuration program.
#include <string>
#include <vector>

#include "config/program.h"

int main(int argc, char** argv) {
  return tovik::TovikcfgMain(std::vector<std::string>(argv + 1, argv + argc));
}
