// Another writer in a process of its own: makes the other writer's change of one store of the table
// in a folder another process works in. Arguments: the folder, the store's name. Exits 0 when made.
#include "tests/core/verify/OtherWritersRig.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <store>\n", argv[0]);
    return 2;
  }
  try {
    lv::other_writers_test::Rig rig{std::filesystem::path(argv[1])};
    for (const lv::other_writers_test::Store &store : rig.stores) {
      if (argv[2] != std::string(store.name))
        continue;
      store.other();
      return 0;
    }
    std::fprintf(stderr, "no store named %s\n", argv[2]);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "the other writer failed: %s\n", error.what());
  }
  return 1;
}
