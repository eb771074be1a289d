#include "run.hpp"

int main(int argc, char** argv) { return dorvane::run(argc, argv); }
