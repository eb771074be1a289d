#include "lib.hpp"

int main() { dorvane::run(); }
