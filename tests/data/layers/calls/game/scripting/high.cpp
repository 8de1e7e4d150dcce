// A high module that calls down, which is allowed, and is called from below, which is not.
int LayersFixtureLower();
int LayersFixtureHigher() { return LayersFixtureLower() + 1; }
