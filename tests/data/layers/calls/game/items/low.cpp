// A low module that calls up: it declares a function of a module above it and calls it.
int LayersFixtureHigher();
int LayersFixtureLower() { return 1; }
int LayersFixtureCallsUp() { return LayersFixtureHigher() + 1; }
