#include "device/drivers/drivers.h"

#include "device/drivers/atapi_dao.h"
#include "device/drivers/atapi_nodao.h"
#include "device/drivers/atapi_recorder.h"
#include "device/drivers/philips.h"
#include "device/drivers/jvc.h"
#include "device/drivers/ricoh.h"
#include "device/drivers/scsi_device.h"
#include "device/drivers/yamaha.h"
#include "device/drivers/sony.h"
#include "device/drivers/scsi_mmc.h"

void RegisterAllDrivers()
{
    // Registering again only replaces a creator by itself, so this is safe to
    // call after a test cleared the registry. One line per family.
    RegisterGenericRecorder();
    RegisterAtapiDrivers();
    RegisterAtapiDaoDrivers();
    RegisterPhilipsDrivers();
    RegisterYamahaDrivers();
    RegisterSonyDrivers();
    RegisterRicohDrivers();
    RegisterJvcDrivers();
    RegisterAtapiRawDaoDrivers();
    RegisterScsiMmcDrivers();
}
