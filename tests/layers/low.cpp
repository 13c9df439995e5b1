// A lower layer of the layer check's fixture.
int high();
int low() { return 1; }
#ifdef CALLS_UP
int lowcallsup() { return high(); }
#endif
