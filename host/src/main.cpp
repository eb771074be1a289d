#include "run.hpp"

int main() { dorvane::run(); }
