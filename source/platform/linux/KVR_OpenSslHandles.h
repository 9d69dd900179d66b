#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <memory>

// Owners of the libcrypto objects used by the P-256 and modular-exponentiation
// halves. Numbers are cleared before they are freed: most hold secrets.
struct KVR_BnDeleter {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct KVR_BnCtxDeleter {
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
struct KVR_EcGroupDeleter {
  void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct KVR_EcPointDeleter {
  void operator()(EC_POINT* point) const { EC_POINT_clear_free(point); }
};

using KVR_Bn = std::unique_ptr<BIGNUM, KVR_BnDeleter>;
using KVR_BnCtx = std::unique_ptr<BN_CTX, KVR_BnCtxDeleter>;
using KVR_EcGroup = std::unique_ptr<EC_GROUP, KVR_EcGroupDeleter>;
using KVR_EcPoint = std::unique_ptr<EC_POINT, KVR_EcPointDeleter>;
