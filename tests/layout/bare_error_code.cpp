// Not built: the sample the error-name check must reject, so the check is
// known to catch a bare code.
void sample() {
  KVR_Object::setErrorD(23, "", true, __FILE__, __LINE__);
}
