"""One installation through the wizard, as a person clicks through it.
E2E_SCENARIO: local (the demo into a new folder, no web server yet),
ftp / sftp / clash (the package into the web root over the hosting stack's account,
the web address the account test found), cancel (FTP, Cancel during the
upload, Yes to exit), damaged (a damaged package into a local folder: the message,
then the wizard closes), changed-key (an SFTP server whose trusted key changed: the refusal,
then Cancel). Screenshots go to E2E_SHOTS when it is set."""
import os
import subprocess
import sys
import time

import a11y

scenario = os.environ['E2E_SCENARIO']
site = os.environ['E2E_SITE']
shots = os.environ.get('E2E_SHOTS')
shot_count = 0


def shot(name):
    global shot_count
    if not shots:
        return
    shot_count += 1
    subprocess.run(['import', '-window', 'root', '%s/%s-%02d-%s.png' % (shots, scenario, shot_count, name)],
                   check=False)


def next_page():
    a11y.press('Next >')


def intro_to_type():
    a11y.wait_for_label('Welcome to the')
    shot('intro')
    next_page()
    # The licence and the notes come only with packages that have them.
    a11y._pump(1.0)
    if a11y.find_all('radio button', 'I accept the agreement'):
        a11y.choose('I accept the agreement')
        shot('licence')
        next_page()
        a11y._pump(1.0)
    if any('Installation notes' in label.name for label in a11y.find_all('label')):
        shot('notes')
        next_page()
    a11y.wait_for_label('Installation Type')


def remote_account(sftp, clash=False):
    a11y.choose('Install to a remote machine')
    shot('type')
    next_page()
    prefix = 'SFTP' if sftp else 'FTP'
    if sftp:
        a11y.click(a11y.find('page tab', 'SFTP'))
    a11y.fill(prefix + ' server address:', os.environ['TESSALY_FTP_HOST'])
    a11y.fill(prefix + ' username:', os.environ['TESSALY_FTP_USER'])
    a11y.fill(prefix + ' password:', os.environ['TESSALY_FTP_PASS'])
    a11y.fill(prefix + ' port:', os.environ['TESSALY_SFTP_PORT' if sftp else 'TESSALY_FTP_PORT'])
    a11y.fill('Upload files into folder:', os.environ['TESSALY_FTP_WEB_FOLDER'] + '/' + site)
    shot('account')
    next_page()
    if clash:
        # The package folder is there already: the question names it, and
        # Yes goes on with the installation over it.
        a11y.wait_for_label('Replace existing target?', timeout=60)
        if not any("'demo-notes'" in label.name for label in a11y.find_all('label')):
            raise a11y.NotFound('the clash question does not name the folder: ' + a11y.describe())
        shot('clash')
        a11y.press('Yes')
    if sftp:
        # The host key is new to this user: the question shows it, No is the default.
        a11y.find('frame', 'New SFTP Host Key', timeout=60)
        fingerprint = os.environ['TESSALY_SSH_HOSTKEY_SHA256']
        shown = [field.queryText().getText(0, -1) for field in a11y.find_all('text')]
        if not any(fingerprint in text for text in shown):
            raise a11y.NotFound('the host key question does not show %s: %s' % (fingerprint, shown))
        shot('host-key')
        a11y.press('Yes')
    a11y.wait_for_label('Install location URL', timeout=90)


def web_server_found():
    shot('web-server')
    next_page()
    a11y.wait_for_label('Ready to Install', timeout=120)


def review_and_install():
    shot('review')
    for label in ('Install', 'Next >'):
        if any(a11y.enabled(b) for b in a11y.find_all('push button', label)):
            a11y.press(label)
            break


def wait_for_done():
    # The post-install script's reply comes as a notice on the way.
    end = time.time() + 240
    while not any('Install wizard Completed' in label.name for label in a11y.find_all('label')):
        if time.time() > end:
            raise a11y.NotFound('the installation did not finish; showing: ' + a11y.describe())
        for button in a11y.find_all('push button', 'OK'):
            shot('script-reply')
            a11y.click(button)
        a11y._pump(0.5)
    shot('done')
    a11y.press('Finish')


def local():
    intro_to_type()
    a11y.choose('Install to this machine')
    next_page()
    a11y.fill('Install files into folder:', os.path.join(os.environ['E2E_WORK'], 'local', site))
    shot('local-folder')
    next_page()
    # The folder does not exist yet: create it.
    a11y.press('Yes')
    a11y.wait_for_label('Install location URL', timeout=60)
    a11y.choose('My web server is not running yet', role='check box')
    next_page()
    a11y.press('OK')
    a11y.wait_for_label('Ready to Install', timeout=60)
    review_and_install()
    wait_for_done()


def keyboard():
    """The local installation without the mouse: Tab, arrows, Space, Return
    and the buttons' Alt keys."""
    a11y.wait_for_label('Welcome to the')
    a11y.key('Return')
    a11y._pump(1.0)
    if a11y.find_all('radio button', 'I accept the agreement'):
        a11y.tab_to('radio button', 'I do not accept the agreement')
        a11y.key('Up')
        if not a11y.checked(a11y.find('radio button', 'I accept the agreement')):
            raise a11y.NotFound('the arrow key did not accept the licence')
        a11y.key('alt+n')
        a11y._pump(1.0)
    if any('Installation notes' in label.name for label in a11y.find_all('label')):
        a11y.key('alt+n')
    a11y.wait_for_label('Installation Type')
    a11y.tab_to('radio button', None)
    local_choice = a11y.find('radio button', 'Install to this machine')
    for arrow in ('Up', 'Down'):
        if not a11y.checked(local_choice):
            a11y.key(arrow)
    a11y.key('alt+n')
    a11y.tab_to('text', 'Install files into folder:')
    a11y.key('ctrl+a', 'BackSpace')
    a11y.type_text(os.path.join(os.environ['E2E_WORK'], 'local', site))
    shot('keyboard-folder')
    a11y.key('alt+n')
    # The folder does not exist yet: Return takes the question's default.
    a11y.find('push button', 'Yes')
    a11y.key('Return')
    a11y.wait_for_label('Install location URL', timeout=60)
    a11y.tab_to('check box', 'My web server is not running yet')
    a11y.key('space')
    a11y.key('alt+n')
    a11y.find('push button', 'OK')
    a11y.key('Return')
    a11y.wait_for_label('Ready to Install', timeout=60)
    a11y.tab_to('push button', 'Install')
    a11y.key('Return')
    end = time.time() + 120
    while not any('Install wizard Completed' in label.name for label in a11y.find_all('label')):
        if time.time() > end:
            raise a11y.NotFound('the installation did not finish; showing: ' + a11y.describe())
        if a11y.find_all('push button', 'OK'):
            a11y.key('Return')
        a11y._pump(0.5)
    shot('keyboard-done')
    a11y.tab_to('push button', 'Finish')
    a11y.key('Return')


def remote(sftp):
    intro_to_type()
    remote_account(sftp)
    web_server_found()
    review_and_install()
    wait_for_done()


def clash():
    intro_to_type()
    remote_account(False, clash=True)
    web_server_found()
    review_and_install()
    wait_for_done()


def cancel():
    intro_to_type()
    remote_account(False)
    web_server_found()
    review_and_install()
    # Some files are up: Cancel, and Yes to leave.
    marker = os.path.join(os.environ['TESSALY_WEB_ROOT'], site)
    end = time.time() + 120
    while time.time() < end and sum(len(f) for _, _, f in os.walk(marker)) < 20:
        time.sleep(0.05)
    for button in a11y.find_all('push button', 'OK'):
        a11y.click(button)
    a11y.press('Cancel')
    shot('exit-question')
    a11y.press('Yes')


def changed_key():
    """The SFTP server's key is not the one trusted for it: no question, the
    account page says which server changed and which line to remove."""
    intro_to_type()
    a11y.choose('Install to a remote machine')
    next_page()
    a11y.click(a11y.find('page tab', 'SFTP'))
    a11y.fill('SFTP server address:', os.environ['TESSALY_FTP_HOST'])
    a11y.fill('SFTP username:', os.environ['TESSALY_FTP_USER'])
    a11y.fill('SFTP password:', os.environ['TESSALY_FTP_PASS'])
    a11y.fill('SFTP port:', os.environ['TESSALY_SFTP_PORT'])
    a11y.fill('Upload files into folder:', os.environ['TESSALY_FTP_WEB_FOLDER'] + '/' + site)
    next_page()
    label = a11y.wait_for_label('has changed', timeout=60)
    name = '[%s]:%s' % (os.environ['TESSALY_FTP_HOST'], os.environ['TESSALY_SFTP_PORT'])
    if name not in label.name or os.environ['TESSALY_SSH_HOSTKEY_SHA256'] not in label.name:
        raise a11y.NotFound('the refusal does not name the line and the key: ' + label.name)
    shot('changed-key')
    a11y.press('OK')
    a11y.wait_for_label('SFTP server address')
    a11y.press('Cancel')
    a11y.press('Yes')


def damaged():
    """A damaged package into a local folder that holds a file already: the
    wizard says so, removes what it wrote, and closes."""
    intro_to_type()
    a11y.choose('Install to this machine')
    next_page()
    a11y.fill('Install files into folder:', os.path.join(os.environ['E2E_WORK'], 'local', site))
    next_page()
    a11y.wait_for_label('Install location URL', timeout=60)
    a11y.choose('My web server is not running yet', role='check box')
    next_page()
    a11y.press('OK')
    a11y.wait_for_label('Ready to Install', timeout=60)
    review_and_install()
    a11y.wait_for_label('is damaged', timeout=120)
    shot('damaged')
    a11y.press('OK')


try:
    {'local': local, 'damaged': damaged, 'changed-key': changed_key, 'ftp': lambda: remote(False), 'sftp': lambda: remote(True), 'cancel': cancel, 'clash': clash,
     'keyboard': keyboard}[scenario]()
except a11y.NotFound as error:
    shot('failure')
    print('FAILED:', error, file=sys.stderr)
    sys.exit(1)
