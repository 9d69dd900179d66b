import com.tellumardine.kvr.KVR_SoftwareProfile;
import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeDmxIoInterface;
import com.tellumardine.kvr.declaration.NativeDmxSecurisedBuffer;
import com.tellumardine.kvr.declaration.NativeDmxUniverse;
import com.tellumardine.kvr.declaration.NativeKVR;

/** Sends one DMX frame (channel 1 full) to universe 0 of every Art-Net node that answers the polls. */
public final class ArtNetSend {
  private static final int ART_NET = 3;
  private static final int OUTPUT = 1;

  public static void main(String[] args) {
    long library = NativeKVR.jKVR();
    NativeKVR.jsetSoftware(library, 1, "Kavrone Art-Net send", new KVR_SoftwareProfile() {
      @Override
      public boolean getBusSupport(int busType) {
        return busType == ART_NET;
      }
    });
    NativeKVR.jenumerate(library);
    long frame = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer1(512);
    NativeDmxSecurisedBuffer.jsetValue(frame, 0, 255);
    int sent = 0;
    for (long i = 0, count = NativeKVR.jgetDeviceCount(library); i < count; ++i) {
      long node = NativeKVR.jgetDevice(library, i);
      if (node == 0 || NativeDevice.jgetOwnerBusType(node) != ART_NET || !NativeDevice.jopen(node, true)) continue;
      long dmx = NativeDevice.jgetDmxIoInterface(node);
      long universe = dmx == 0 ? 0 : NativeDmxIoInterface.jgetDmxUniverse(dmx, 0);
      if (universe != 0 && NativeDmxUniverse.jsetIoMode(universe, OUTPUT)
          && NativeDmxUniverse.jsendDmx(universe, frame)) {
        System.out.println("sent a frame to " + NativeDevice.jgetUID(node));
        ++sent;
      }
      NativeDevice.jclose(node, 0);
    }
    NativeDmxSecurisedBuffer.jDeleteDmxSecurisedBuffer(frame);
    if (sent == 0) System.out.println("no Art-Net node answered on this machine's networks");
    NativeKVR.jdestroyInstance();
  }
}
