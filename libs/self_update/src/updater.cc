namespace velmora::updater {}
