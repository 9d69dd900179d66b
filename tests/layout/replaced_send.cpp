// A universe that replaces the send whole; the send contract check must
// reject it.
class ReplacingUniverse : public KVR_DmxUniverse {
  bool sendDmx(const KVR_DmxSecuredBuffer& frame) override;
};
