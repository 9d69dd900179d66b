import com.tellumardine.kvr.KVR_SoftwareProfile;
import com.tellumardine.kvr.declaration.NativeArtNetBusConfiguration;
import com.tellumardine.kvr.declaration.NativeArtNetInterface;
import com.tellumardine.kvr.declaration.NativeDevice;
import com.tellumardine.kvr.declaration.NativeDmxIoInterface;
import com.tellumardine.kvr.declaration.NativeDmxSecurisedBuffer;
import com.tellumardine.kvr.declaration.NativeDmxUniverse;
import com.tellumardine.kvr.declaration.NativeHostAddress;
import com.tellumardine.kvr.declaration.NativeKVR;
import com.tellumardine.kvr.declaration.NativeNetwork;
import java.util.ArrayList;
import java.util.List;

/**
 * The Java form of the Art-Net loop, on one machine with no lighting
 * hardware: hosts an Art-Net controller node of its own, enumerates the
 * Art-Net bus (its own node and every other node that answers the polls on
 * the machine's networks, an olad for instance), sends DMX as ArtDmx to its
 * node's universe 0 and prints what the node received through the network.
 * The frames leave through a second controller of its own, whose universe 0
 * broadcasts on the same port address; they go to every other node found as
 * well.
 */
public final class ArtNetLoop {
  private static final int ART_NET = 3;
  private static final int CLOSED = 0;
  private static final int INPUT = 0;
  private static final int OUTPUT = 1;

  /** Uses the Art-Net bus only and sees the nodes it adds at once. */
  static final class ArtNetHost extends KVR_SoftwareProfile {
    @Override
    public boolean enumerateUsedDevice() {
      return false;
    }

    @Override
    public boolean enumerateCloseAllDevices() {
      return false;
    }

    @Override
    public boolean getBusSupport(int busType) {
      return busType == ART_NET;
    }

    @Override
    public boolean updateDeviceListOnManualChange(int busType) {
      return true;
    }
  }

  private ArtNetLoop() {}

  static String text(int[] values) {
    StringBuilder out = new StringBuilder();
    for (int value : values) out.append(out.length() == 0 ? "" : ",").append(value);
    return out.toString();
  }

  /** The first adapter in use that is not the loopback one, else the loopback one; the others are freed. */
  static long pickNetwork() {
    long picked = 0;
    boolean pickedLoopback = false;
    for (long network : NativeNetwork.jgetUsedNetworks()) {
      boolean loopback = NativeNetwork.jisLoopBack(network);
      if (picked == 0 || (pickedLoopback && !loopback)) {
        if (picked != 0) NativeNetwork.jdeleteNetwork(picked);
        picked = network;
        pickedLoopback = loopback;
      } else {
        NativeNetwork.jdeleteNetwork(network);
      }
    }
    return picked;
  }

  /** Universe 0 of a node in the I/O mode, or 0. */
  static long universeZero(long node, int mode) {
    long dmx = NativeDevice.jgetDmxIoInterface(node);
    long universe = dmx == 0 ? 0 : NativeDmxIoInterface.jgetDmxUniverse(dmx, 0);
    if (universe != 0 && NativeDmxUniverse.jisIoModeSupported(universe, mode)) {
      NativeDmxUniverse.jsetIoMode(universe, mode);
    }
    return universe;
  }

  /** Whether universe 0 of our node received values, asking for at most two seconds. */
  static boolean waitFor(long universe, int[] values) throws InterruptedException {
    long received = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer2();
    try {
      for (int attempt = 0; attempt < 100; ++attempt) {
        if (NativeDmxUniverse.jreceiveDmx(universe, received)) {
          boolean same = true;
          for (int k = 0; k < values.length; ++k) same &= NativeDmxSecurisedBuffer.jgetValue(received, k) == values[k];
          if (same) return true;
        }
        Thread.sleep(20);
      }
      return false;
    } finally {
      NativeDmxSecurisedBuffer.jDeleteDmxSecurisedBuffer(received);
    }
  }

  static int run(long library) throws InterruptedException {
    NativeKVR.jsetSoftware(library, 1, "Kavrone Art-Net loop", new ArtNetHost());
    if (!NativeKVR.jenableBus(library, ART_NET)) {
      System.out.println("cannot make the Art-Net bus: " + NativeKVR.jgetLastErrorDescription(library));
      return 1;
    }
    long configuration = NativeKVR.jgetBusConfiguration(library, ART_NET);
    long network = pickNetwork();
    if (configuration == 0 || network == 0) {
      System.out.println("no Art-Net bus configuration or no network in use");
      return 1;
    }
    long address = NativeNetwork.jgetAddress(network);
    System.out.println("network " + NativeNetwork.jgetName(network) + " " + NativeHostAddress.jtoString(address));
    NativeHostAddress.jdeleteHostAddress(address);

    // Our own controller node: four ports on universes 0..3, answering
    // polls; and the one that sends.
    long own = NativeArtNetBusConfiguration.jaddController(configuration, network, "Kavrone loop", "", 0, 0, true);
    long sender = NativeArtNetBusConfiguration.jaddController(configuration, network, "Kavrone loop out", "", 0, 0,
        true);
    NativeNetwork.jdeleteNetwork(network);
    if (own == 0 || sender == 0) {
      System.out.println("cannot add the controller nodes: " + NativeKVR.jgetLastErrorDescription(library));
      return 1;
    }
    System.out.println("hosting " + NativeDevice.jgetUID(own) + " (" + NativeDevice.jgetDeviceTypeName(own) + ")");

    NativeArtNetBusConfiguration.jsetEnumerationDelayTime(configuration, 1000);
    NativeKVR.jenumerate(library);
    boolean ownFound = false;
    List<Long> others = new ArrayList<>();
    long count = NativeKVR.jgetDeviceCount(library);
    for (long i = 0; i < count; ++i) {
      long device = NativeKVR.jgetDevice(library, i);
      if (device == 0 || NativeDevice.jgetOwnerBusType(device) != ART_NET) continue;
      long artNet = NativeDevice.jgetArtNetInterface(device);
      boolean ours = device == own;
      if (device == sender) continue;
      System.out.println("found " + NativeDevice.jgetUID(device) + " \""
          + (artNet != 0 ? NativeArtNetInterface.jgetShortName(artNet) : "") + "\"" + (ours ? " (our own node)" : ""));
      if (ours) {
        ownFound = true;
      } else {
        others.add(device);
      }
    }
    int status = ownFound ? 0 : 1;
    if (!ownFound) System.out.println("our own node is missing from the device list");

    long ownUniverse = NativeDevice.jopen(own, true) ? universeZero(own, INPUT) : 0;
    long senderUniverse = NativeDevice.jopen(sender, true) ? universeZero(sender, OUTPUT) : 0;
    if (ownUniverse == 0 || senderUniverse == 0) {
      System.out.println("our nodes have no universe 0: " + NativeKVR.jgetLastErrorDescription(library));
      return 1;
    }
    List<Long> otherUniverses = new ArrayList<>();
    for (long other : others) {
      if (!NativeDevice.jopen(other, true)) continue;
      long universe = universeZero(other, OUTPUT);
      if (universe != 0) otherUniverses.add(universe);
    }
    long frame = NativeDmxSecurisedBuffer.jDmxSecurisedBuffer1(512);
    for (int[] values : new int[][] {{11, 22, 33}, {44, 55, 66}}) {
      NativeDmxSecurisedBuffer.jcopyBuffer(frame, values);
      boolean sent = NativeDmxUniverse.jsendDmx(senderUniverse, frame);
      System.out.println("sent " + text(values) + " to universe 0 by broadcast" + (sent ? "" : " (failed)"));
      boolean back = sent && waitFor(ownUniverse, values);
      System.out.println(back ? "received " + text(values) + " on our node" : "nothing came back");
      if (!back) status = 1;
      for (long universe : otherUniverses) {
        if (NativeDmxUniverse.jsendDmx(universe, frame)) System.out.println("sent " + text(values) + " to another node");
      }
    }
    NativeDmxSecurisedBuffer.jDeleteDmxSecurisedBuffer(frame);
    for (long other : others) {
      if (NativeDevice.jisOpen(other)) NativeDevice.jclose(other, CLOSED);
    }
    NativeArtNetBusConfiguration.jremoveAllVirtualDevice(configuration);
    return status;
  }

  public static void main(String[] args) throws InterruptedException {
    int status = run(NativeKVR.jKVR());
    NativeKVR.jdestroyInstance();
    System.exit(status);
  }
}
