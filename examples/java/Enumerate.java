import com.tellumardine.kvr.KVR;
import com.tellumardine.kvr.KVR_SoftwareProfile;
import com.tellumardine.kvr.declaration.NativeKVR;

/**
 * A Java host of the library: gives the software with a profile of its own
 * that uses the Art-Net bus only, enables that bus, enumerates it and prints
 * every node the enumeration reports.
 */
public final class Enumerate {
  private static final int ART_NET = 3;

  /** Uses the Art-Net bus only and sees the nodes added by hand at once. */
  static final class ArtNetHost extends KVR_SoftwareProfile {
    @Override
    public boolean getBusSupport(int busType) {
      return busType == ART_NET;
    }

    @Override
    public boolean updateDeviceListOnManualChange(int busType) {
      return true;
    }
  }

  /** Prints what the enumeration reports, from the library's threads. */
  static final class Printer extends KVR {
    @Override
    public void OnDeviceFound(int status, String name, String description) {
      System.out.println("found: " + name + " (" + description + "), status " + status);
    }

    @Override
    public void OnBusError(int busType, int errorCode) {
      if (errorCode != 0) System.out.println("bus " + busType + " failed with error " + errorCode);
    }

    @Override
    public void OnEndEnumerate(int errorCode) {
      System.out.println("enumeration ended with code " + errorCode);
    }
  }

  private Enumerate() {}

  public static void main(String[] args) {
    long library = NativeKVR.jKVR();
    System.out.println("Kavrone " + NativeKVR.jgetVersionName());
    NativeKVR.jsetSoftware(library, 1, "Kavrone Java enumerate", new ArtNetHost());
    if (!NativeKVR.jenableBus(library, ART_NET) && NativeKVR.jgetLastError(library) != 0) {
      System.out.println("Art-Net bus: " + NativeKVR.jgetLastErrorDescription(library));
    }
    long listener = NativeKVR.jaddCallBackEnumerate(library, new Printer());
    int status = 0;
    if (!NativeKVR.jenumerate(library)) {
      System.out.println("enumeration failed: " + NativeKVR.jgetLastErrorDescription(library));
      status = 1;
    }
    System.out.println(NativeKVR.jgetDeviceCount(library) + " device(s) listed");
    NativeKVR.jremoveCallBackEnumerate(library, listener);
    NativeKVR.jdestroyInstance();
    System.exit(status);
  }
}
