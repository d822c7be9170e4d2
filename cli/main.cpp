// vedlactl: the cash register from the command line.
#include <string>
#include <vector>

#include "cli/Vedlactl.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vedla::cli::RunVedlactl(args);
}
