// A higher layer of the layer check's fixture: it uses the lower one.
int low();
int high() { return low() + 1; }
