#include "kavrone/crypto/Issac.h"

static_assert(sizeof(Issac<256>) == 80, "Issac<256> layout");
static_assert(sizeof(Issac<1024>) == 272, "Issac<1024> layout");

template class Issac<256>;
template class Issac<1024>;
