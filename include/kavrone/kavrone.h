#pragma once

// Umbrella header: every public header of the library, module by module in
// dependency order.

#include <kavrone/runtime/DebugBuffer.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Delayer.h>
#include <kavrone/runtime/KVR_Error.h>
#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_HighResolutionTimer.h>
#include <kavrone/runtime/KVR_Jni.h>
#include <kavrone/runtime/KVR_LibraryInfo.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/runtime/KVR_NullOStream.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/KVR_RWLLocker.h>
#include <kavrone/runtime/KVR_RandomGenerator.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_System.h>
#include <kavrone/runtime/KVR_Thread.h>
#include <kavrone/runtime/KVR_ThreadPool.h>
#include <kavrone/runtime/KVR_WaitCondition.h>

#include <kavrone/runtime/values/KVR_AssetFile.h>
#include <kavrone/runtime/values/KVR_DayMonth.h>
#include <kavrone/runtime/values/KVR_DoWoM.h>
#include <kavrone/runtime/values/KVR_Endian.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>
#include <kavrone/runtime/values/KVR_NamedVariant.h>
#include <kavrone/runtime/values/KVR_SettingItem.h>
#include <kavrone/runtime/values/KVR_SettingItemChanger.h>
#include <kavrone/runtime/values/KVR_StreamBuffer.h>
#include <kavrone/runtime/values/KVR_StringOf.h>
#include <kavrone/runtime/values/KVR_StringTools.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/runtime/values/KVR_WString.h>
#include <kavrone/runtime/values/KVR_XmlTools.h>

#include <kavrone/crypto/Issac.h>
#include <kavrone/crypto/KVR_EccKeyTool.h>
#include <kavrone/crypto/KVR_Sha256.h>

#include <kavrone/net/KVR_HttpConnectionManger.h>
#include <kavrone/net/KVR_Network.h>
#include <kavrone/net/KVR_NetworksManager.h>
#include <kavrone/net/KVR_NtpClient.h>
#include <kavrone/net/KVR_Socket.h>
#include <kavrone/net/KVR_TcpServer.h>
#include <kavrone/net/KVR_TcpSocket.h>
#include <kavrone/net/KVR_UdpSocket.h>

#include <kavrone/core/KVR_Bus.h>
#include <kavrone/core/KVR_BusConfiguration.h>
#include <kavrone/core/KVR_BusType.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/core/KVR_Kavrone.h>
#include <kavrone/core/KVR_SoftwareProfile.h>
#include <kavrone/core/KVR_StandardSoftwareProfile.h>

#include <kavrone/dmx/KVR_DmxIn.h>
#include <kavrone/dmx/KVR_DmxInEvent.h>
#include <kavrone/dmx/KVR_DmxIoInterface.h>
#include <kavrone/dmx/KVR_DmxLtpMerger.h>
#include <kavrone/dmx/KVR_DmxMerger.h>
#include <kavrone/dmx/KVR_DmxOut.h>
#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/dmx/KVR_DmxSender.h>
#include <kavrone/dmx/KVR_DmxTuning.h>
#include <kavrone/dmx/KVR_DmxUniverse.h>
#include <kavrone/dmx/KVR_DmxUniverseConfiguration.h>
#include <kavrone/dmx/KVR_SecuredUint8_t.h>

#include <kavrone/dmx/rdm/KVR_Rdm.h>
#include <kavrone/dmx/rdm/KVR_RdmConstant.h>
#include <kavrone/dmx/rdm/KVR_RdmFixture.h>

#include <kavrone/dmx/dali/KVR_Dali.h>
#include <kavrone/dmx/dali/KVR_DaliBroadcast.h>
#include <kavrone/dmx/dali/KVR_DaliFixture.h>
#include <kavrone/dmx/dali/KVR_DaliGroup.h>
#include <kavrone/dmx/dali/KVR_DaliIndividualGroupBroadcast.h>
#include <kavrone/dmx/dali/KVR_DaliInterface.h>

#include <kavrone/facets/KVR_AtInterface.h>
#include <kavrone/facets/KVR_BootloaderInterface.h>
#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/facets/KVR_FirmwareImageRegistry.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/facets/KVR_InternetInterface.h>
#include <kavrone/facets/KVR_IoPortInterface.h>
#include <kavrone/facets/KVR_TimeCodeInterface.h>
#include <kavrone/facets/KVR_ZelInternetInterface.h>
#include <kavrone/facets/KVR_ZelSettingsInterface.h>

#include <kavrone/intercom/KVR_InterCom.h>

#include <kavrone/storage/KVR_IoDiskInterface.h>
#include <kavrone/storage/KVR_ZelFatFsFileManagerInterface.h>

#include <kavrone/shows/KVR_AbstractSsaScene.h>
#include <kavrone/shows/KVR_BufferStreamAbstractSsaScene.h>
#include <kavrone/shows/KVR_ChannelSetting.h>
#include <kavrone/shows/KVR_CsaForCsaDevices.h>
#include <kavrone/shows/KVR_CsaScene.h>
#include <kavrone/shows/KVR_CsaShow.h>
#include <kavrone/shows/KVR_CsaSpecification.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_CsaStep.h>
#include <kavrone/shows/KVR_DmxComputedStandAloneInterface.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_PageSceneIndex.h>
#include <kavrone/shows/KVR_RtcInterface.h>
#include <kavrone/shows/KVR_SSAForFileManagerDevices.h>
#include <kavrone/shows/KVR_Scene.h>
#include <kavrone/shows/KVR_SceneIndex.h>
#include <kavrone/shows/KVR_Show.h>
#include <kavrone/shows/KVR_SimpleSceneIndex.h>
#include <kavrone/shows/KVR_SimplestSceneIndex.h>
#include <kavrone/shows/KVR_SsaPage.h>
#include <kavrone/shows/KVR_SsaSceneCsaSceneBind.h>
#include <kavrone/shows/KVR_SsaShow.h>
#include <kavrone/shows/KVR_SsaSpecification.h>
#include <kavrone/shows/KVR_SsaSpecificationTemplate.h>
#include <kavrone/shows/KVR_SsaZone.h>
#include <kavrone/shows/KVR_StandAloneModel.h>
#include <kavrone/shows/KVR_TimeTrigger.h>
#include <kavrone/shows/KVR_TtBetween2DaySpecificHour.h>
#include <kavrone/shows/KVR_TtBetween2dayBetween2hourRepeatedly.h>
#include <kavrone/shows/KVR_TtEveryDayBetween2hourRepeatedly.h>
#include <kavrone/shows/KVR_TtEveryDaySpecificHour.h>
#include <kavrone/shows/KVR_TtSpecificDayBetween2hourRepeatedly.h>
#include <kavrone/shows/KVR_TtSpecificDaySpecificHour.h>
#include <kavrone/shows/KVR_Writer.h>
#include <kavrone/shows/KVR_ZelRtc.h>

#include <kavrone/wifi/KVR_WifiAccessPointRecord.h>
#include <kavrone/wifi/KVR_WifiConnectionRecord.h>
#include <kavrone/wifi/KVR_WifiEsp82xx.h>
#include <kavrone/wifi/KVR_WifiInterface.h>
#include <kavrone/wifi/KVR_WifiStationRecord.h>

#include <kavrone/artnet/KVR_ArtNetBus.h>
#include <kavrone/artnet/KVR_ArtNetBusConfiguration.h>
#include <kavrone/artnet/KVR_ArtNetDevice.h>
#include <kavrone/artnet/KVR_ArtNetInterface.h>
#include <kavrone/artnet/KVR_ArtNetTypesAndConstants.h>
#include <kavrone/artnet/KVR_BasicArtNetDevice.h>
#include <kavrone/artnet/KVR_VirtualArtNetDevice.h>
#include <kavrone/artnet/KVR_VirtualArtNetInterface.h>
