// Program entry: builds the application and runs its event loop.
#include "app/core/LumbrevaultApp.hpp"

int main(int argc, char **argv) { return lv::runLumbrevault(argc, argv); }
